#!/usr/bin/env python3
"""Makes business-card pictures with their true fields, for the scan tests and
the scan benchmark.

Each card is drawn from made-up data in one of the Japanese fonts installed
(IPA Gothic and Mincho, Noto Sans and Serif CJK) and one of four layouts:
horizontal Japanese only, horizontal with English lines (romaji name, an
English company name), horizontal with a kana reading above the name, and
vertical (the name and the company top to bottom, right to left). Every
card is written twice: NAME-scan.png as a flatbed scan gives it (the card
alone, straight, 300 dpi) and NAME-photo.jpg as a phone gives it (the card
on a darker table, turned a few degrees, lit unevenly, blurred, noisy and
JPEG-compressed; one in five sideways). truth.json maps each image's file name to the card's
fields by the batch tool's field keys (company1, department, position,
name, kana (kana_unprinted when the card prints no reading), postcode, address1, address2, tel, pager, other, fax) and
email, url; a field the card does not print is left out.

Usage: make_cards.py OUTDIR [COUNT] [SEED]    (default 40 cards, seed 1)
"""
import json
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONTS = [
    ("/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", 0),
    ("/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf", 0),
    ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0),
    ("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc", 0),
]
LAYOUTS = ["jp", "bilingual", "furigana", "vertical"]

COMPANY_CORES = [("山田精機", "Yamada Seiki"), ("東邦システム", "Toho System"), ("北斗物産", "Hokuto Bussan"),
                 ("日本データ", "Nihon Data"), ("みどり商事", "Midori Shoji"), ("青葉電機", "Aoba Denki"),
                 ("大和建設", "Yamato Kensetsu"), ("光陽印刷", "Koyo Insatsu"), ("富士ソフト工業", "Fuji Soft Kogyo"),
                 ("さくら食品", "Sakura Foods"), ("中央技研", "Chuo Giken"), ("港南運輸", "Konan Unyu")]
COMPANY_FORMS = [("株式会社", "", "Co., Ltd."), ("", "株式会社", "Corporation"), ("有限会社", "", "Ltd."),
                 ("合同会社", "", "LLC"), ("", "株式会社", "Inc.")]
DEPARTMENTS = ["営業部", "営業本部 第二営業課", "総務部", "技術開発部", "経理課", "情報システム室",
               "品質管理課", "お客様センター", "海外事業部", "人事部 採用課", ""]
POSITIONS = ["部長", "課長", "主任", "係長", "代表取締役", "取締役", "室長", "センター長", "", "課長代理"]
SURNAMES = [("山田", "やまだ", "Yamada"), ("佐藤", "さとう", "Sato"), ("鈴木", "すずき", "Suzuki"),
            ("高橋", "たかはし", "Takahashi"), ("田中", "たなか", "Tanaka"), ("渡辺", "わたなべ", "Watanabe"),
            ("伊藤", "いとう", "Ito"), ("中村", "なかむら", "Nakamura"), ("小林", "こばやし", "Kobayashi"),
            ("加藤", "かとう", "Kato"), ("吉田", "よしだ", "Yoshida"), ("松本", "まつもと", "Matsumoto")]
GIVEN = [("太郎", "たろう", "Taro"), ("花子", "はなこ", "Hanako"), ("健一", "けんいち", "Kenichi"),
         ("美咲", "みさき", "Misaki"), ("誠", "まこと", "Makoto"), ("陽子", "ようこ", "Yoko"),
         ("大輔", "だいすけ", "Daisuke"), ("直樹", "なおき", "Naoki"), ("由美", "ゆみ", "Yumi"),
         ("翔太", "しょうた", "Shota")]
# Prefecture, towns, and the area codes their numbers may take (code, digits
# of the local exchange part).
PLACES = [("東京都", ["新宿区西新宿", "千代田区丸の内", "港区芝浦", "品川区大崎"], ["03"]),
          ("大阪府", ["大阪市北区梅田", "大阪市中央区本町"], ["06"]),
          ("神奈川県", ["横浜市西区みなとみらい", "川崎市中原区小杉町"], ["045", "044"]),
          ("愛知県", ["名古屋市中村区名駅", "豊田市若宮町"], ["052", "0565"]),
          ("北海道", ["札幌市中央区北一条西", "旭川市宮下通"], ["011", "0166"]),
          ("福岡県", ["福岡市博多区博多駅前", "北九州市小倉北区浅野"], ["092", "093"]),
          ("京都府", ["京都市下京区烏丸通"], ["075"]),
          ("宮城県", ["仙台市青葉区中央"], ["022"])]
BUILDINGS = ["", "第一ビル5F", "センタービル12階", "駅前タワー3F", "中央ビル201"]
TEL_LABELS = ["TEL", "電話", "TEL(代表)", "Tel"]
FAX_LABELS = ["FAX", "Fax", "ファクス"]
MOBILE_LABELS = ["携帯", "Mobile", "携帯電話"]
DIRECT_LABELS = ["直通", "TEL(直通)", "Direct"]


def number(rng, area):
    local = 10 - len(area) - 4  # the exchange part: the national number is 10 digits
    return "%s-%0*d-%04d" % (area, local, rng.randrange(2 * 10 ** (local - 1), 10 ** local), rng.randrange(10000))


def mobile(rng):
    return "%s-%04d-%04d" % (rng.choice(["090", "080", "070"]), rng.randrange(1000, 10000), rng.randrange(10000))


def make_card(rng, index):
    core, core_en = rng.choice(COMPANY_CORES)
    before, after, form_en = rng.choice(COMPANY_FORMS)
    family, given = rng.choice(SURNAMES), rng.choice(GIVEN)
    pref, towns, areas = rng.choice(PLACES)
    area = rng.choice(areas)
    card = {
        "company1": before + core + after,
        "company_en": "%s %s" % (core_en, form_en),
        "name": "%s %s" % (family[0], given[0]),
        "kana": "%s %s" % (family[1], given[1]),
        "romaji": "%s %s" % (given[2], family[2]),
        "postcode": "%03d-%04d" % (rng.randrange(100, 999), rng.randrange(10000)),
        "address1": "%s%s%d-%d-%d" % (pref, rng.choice(towns), rng.randrange(1, 9), rng.randrange(1, 30),
                                      rng.randrange(1, 20)),
        "tel": number(rng, area),
        "email": "%s.%s@%s.co.jp" % (given[2].lower(), family[2].lower(), core_en.split()[0].lower()),
    }
    department, position = rng.choice(DEPARTMENTS), rng.choice(POSITIONS)
    if department:
        card["department"] = department
    if position:
        card["position"] = position
    building = rng.choice(BUILDINGS)
    if building:
        card["address2"] = building
    if rng.random() < 0.8:
        card["fax"] = number(rng, area)
    if rng.random() < 0.5:
        card["pager"] = mobile(rng)
    if rng.random() < 0.25:
        card["other"] = number(rng, area)
    if rng.random() < 0.6:
        card["url"] = "https://localhost/%s/" % core_en.split()[0].lower()
    card["labels"] = {"tel": rng.choice(TEL_LABELS), "fax": rng.choice(FAX_LABELS),
                      "pager": rng.choice(MOBILE_LABELS), "other": rng.choice(DIRECT_LABELS)}
    return card


def font(path, size):
    return ImageFont.truetype(path[0], size, index=path[1])


def number_lines(card, sep="  "):
    lines, pair = [], []
    for key in ("tel", "fax", "other", "pager"):
        if key in card:
            pair.append("%s %s" % (card["labels"][key], card[key]))
            if len(pair) == 2:
                lines.append(sep.join(pair))
                pair = []
    if pair:
        lines.append(pair[0])
    return lines


def draw_horizontal(card, layout, face):
    """A 91 x 55 mm card at 300 dpi, left-aligned blocks."""
    img = Image.new("L", (1075, 650), 255)
    d = ImageDraw.Draw(img)
    y = 50
    d.text((60, y), card["company1"], font=font(face, 40), fill=0)
    y += 52
    if layout == "bilingual":
        d.text((60, y), card["company_en"], font=font(face, 26), fill=40)
        y += 36
    dept = " ".join(v for v in (card.get("department"), card.get("position")) if v)
    if dept:
        d.text((60, y + 6), dept, font=font(face, 30), fill=0)
    y = 190 if layout != "bilingual" else 200
    if layout == "furigana":
        d.text((90, y), card["kana"], font=font(face, 24), fill=30)
        y += 32
    d.text((80, y), card["name"], font=font(face, 76), fill=0)
    y += 96
    if layout == "bilingual":
        d.text((84, y), card["romaji"], font=font(face, 30), fill=30)
        y += 40
    y = max(y + 10, 380)
    small = font(face, 26)
    lines = ["〒" + card["postcode"] + " " + card["address1"]]
    if "address2" in card:
        lines.append(card["address2"])
    lines += number_lines(card)
    lines.append("E-mail " + card["email"])
    if "url" in card:
        lines.append(card["url"])
    step = min(36, (620 - y) // len(lines))
    for line in lines:
        d.text((60, y), line, font=small, fill=0)
        y += step
    return img


def draw_vertical(card, face):
    """A 55 x 91 mm card at 300 dpi written top to bottom, right to left."""
    img = Image.new("L", (650, 1075), 255)
    d = ImageDraw.Draw(img)

    def column(x, y, text, size, fill=0):
        f = font(face, size)
        for ch in text:
            if ch == " ":
                y += size // 2
                continue
            if ch in "ー-":
                ch = "｜"
            w = d.textlength(ch, font=f)
            d.text((x + (size - w) / 2, y), ch, font=f, fill=fill)
            y += int(size * 1.08)
        return y

    column(560, 60, card["company1"], 38)
    x = 500
    for key in ("department", "position"):
        if key in card:
            column(x, 120, card[key], 32)
            x -= 50
    column(x - 110, 200, card["name"], 84)
    # The address and the numbers set horizontally at the foot, as many
    # vertical cards do.
    small = font(face, 22)
    y = 800
    lines = ["〒" + card["postcode"], card["address1"]]
    if "address2" in card:
        lines.append(card["address2"])
    lines += number_lines(card, sep="\n")
    lines = [p for line in lines for p in line.split("\n")]
    lines.append(card["email"])
    if "url" in card:
        lines.append(card["url"])
    step = min(30, (1050 - 640) // len(lines))
    y = 1050 - step * len(lines)
    for line in lines:
        d.text((40, y), line, font=small, fill=0)
        y += step
    return img


def photo(img, rng):
    """The card as a phone photographs it."""
    w, h = img.size
    table = Image.new("L", (w + 240, h + 240), rng.randrange(60, 110))
    table.paste(img, (120, 120))
    angle = rng.uniform(-4, 4)
    table = table.rotate(angle, resample=Image.BICUBIC, fillcolor=int(table.getpixel((0, 0))))
    # One photo in five is taken sideways.
    if rng.random() < 0.2:
        table = table.transpose(rng.choice([Image.ROTATE_90, Image.ROTATE_270]))
    # Uneven light: a gradient across the picture.
    light = Image.linear_gradient("L").resize(table.size).rotate(rng.choice([0, 90, 180, 270]))
    table = Image.blend(table, Image.eval(light, lambda v: v // 3 + 150), 0.25)
    table = table.filter(ImageFilter.GaussianBlur(rng.uniform(0.8, 1.4)))
    scale = rng.uniform(0.75, 0.95)
    table = table.resize((int(table.size[0] * scale), int(table.size[1] * scale)), Image.BILINEAR)
    noise = Image.effect_noise(table.size, rng.uniform(12, 20))
    table = Image.blend(table, noise, 0.12)
    return table.convert("RGB")


def truth_of(card, layout):
    fields = {k: v for k, v in card.items() if k not in ("company_en", "romaji", "labels")}
    # A card without a printed reading has its reading apart: only a
    # dictionary (MeCab) can give it.
    if layout not in ("furigana", "bilingual"):
        fields["kana_unprinted"] = fields.pop("kana")
    return fields


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    os.makedirs(out, exist_ok=True)
    truth = {}
    for i in range(count):
        card = make_card(rng, i)
        layout = LAYOUTS[i % len(LAYOUTS)]
        face = FONTS[(i // len(LAYOUTS)) % len(FONTS)]
        img = draw_vertical(card, face) if layout == "vertical" else draw_horizontal(card, layout, face)
        name = "card%03d-%s" % (i, layout)
        img.save(os.path.join(out, name + "-scan.png"), dpi=(300, 300))
        photo(img, rng).save(os.path.join(out, name + "-photo.jpg"), quality=rng.randrange(55, 80))
        fields = truth_of(card, layout)
        fields["layout"] = layout
        fields["font"] = os.path.basename(face[0])
        truth[name + "-scan.png"] = fields
        truth[name + "-photo.jpg"] = fields
    with open(os.path.join(out, "truth.json"), "w", encoding="utf-8") as f:
        json.dump(truth, f, ensure_ascii=False, indent=1, sort_keys=True)


if __name__ == "__main__":
    main()
