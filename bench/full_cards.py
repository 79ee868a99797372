# Writes N cards with every field holding text, as a full card file would,
# as an exchange file (CP932, CR LF) for the benchmarks.
# Usage: python3 bench/full_cards.py OUT N
import sys

out, n = open(sys.argv[1], "wb"), int(sys.argv[2])
for i in range(n):
    f = ["株式会社%d" % (i % 997), "営業所", "略", "営業部", "課長", "製造", "名前%d" % i, "かな%06d" % ((i * 7919) % n),
         "123-45", "東京都千代田区%d" % (i % 101), "ビル%d階" % (i % 9), "03-%04d-%04d" % (i % 9973, i % 10000),
         "090-1111-%04d" % (i % 10000), "", "", "", "03-9999-0000", "19940401", "1230", "会議室", "名刺交換会",
         "備考 %d" % i]
    out.write(b",".join(b'"' + x.encode("cp932") + b'"' for x in f) + b"\r\n")
