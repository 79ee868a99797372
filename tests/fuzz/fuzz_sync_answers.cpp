// Feeds arbitrary bytes to what the sync reads from a server and from the
// user's files: the multistatus reader, a vCard's UID, the netrc reader, and
// the merge of the cards the bytes make as three versions of one card.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "sync/sync_login.h"
#include "sync/sync_merge.h"
#include "sync/sync_vcard.h"
#include "sync/sync_xml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    DavMultistatus ms;
    std::string why;
    if (dav_parse(text, &ms, &why))
        for (const DavResponse& r : ms.responses) sync_vcard_uid(r.address_data);
    sync_vcard_uid(text);
    std::string login, password;
    sync_netrc_find(text, "dav.localhost", &login, &password);
    CardRecord versions[3];
    for (size_t k = 0; k < 3; k++) {
        versions[k].bytes.fill(0);
        const size_t from = std::min(size, k * CARD_RECORD_SIZE);
        std::memcpy(versions[k].bytes.data(), data + from, std::min(size - from, size_t(CARD_RECORD_SIZE)));
    }
    sync_merge(&versions[0], versions[1], versions[2], size % 2 ? SYNC_PREFER_SERVER : SYNC_PREFER_CARD_FILE);
    return 0;
}
