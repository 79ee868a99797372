#!/usr/bin/perl
# Writes the cards of a cards.tsv file as a card table with Perl XBase, which
# pads character fields with blanks as such software does.
#   write_xbase.pl cards.tsv OUT.DBF
use strict;
use warnings;
use Encode qw(encode decode);
use XBase;

my ($source, $target) = @ARGV;
my @names = map { encode('cp932', decode('UTF-8', $_)) }
    qw(会社名１ 会社名２ 略称名 部署名 役職 職種 氏名 ふりがな 郵便番号 住所１ 住所２
       電話代表 電話ＰＢ 電話車 電話他１ 電話他２ ＦＡＸ 交換日付 交換時間 交換場所 交換内容 備考);
my @lengths = (41, 41, 6, 11, 21, 19, 21, 31, 7, 41, 41, 16, 16, 16, 16, 16, 16, 9, 5, 21, 41, 61);
unlink $target;
my $table = XBase->create(
    name => $target,
    version => 3,
    field_names => \@names,
    field_types => [('C') x 22],
    field_lengths => \@lengths,
    field_decimals => [(0) x 22],
) or die XBase->errstr;
open my $in, '<:encoding(UTF-8)', $source or die "$source: $!";
my $k = 0;
while (my $line = <$in>) {
    chomp $line;
    next if $line eq '';
    my @values = map { encode('cp932', $_, Encode::FB_CROAK) } split /\t/, $line, -1;
    $table->set_record($k++, @values) or die $table->errstr;
}
close $in;
$table->close or die $table->errstr;
