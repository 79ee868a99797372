#!/usr/bin/perl
# Reads and writes card tables with Perl XBase, as other software does.
#   dbf.pl dump FILE          one line per record: the 22 fields as UTF-8,
#                             separated by "|", trailing blanks removed
#   dbf.pl write FILE < TEXT  a new blank-padded card table, one record per
#                             input line of 22 "|"-separated UTF-8 fields
use strict;
use warnings;
use XBase;
use Encode qw(decode encode);

my @names = qw(会社名１ 会社名２ 略称名 部署名 役職 職種 氏名 ふりがな 郵便番号 住所１ 住所２
               電話代表 電話ＰＢ 電話車 電話他１ 電話他２ ＦＡＸ 交換日付 交換時間 交換場所 交換内容 備考);
my @lengths = (41, 41, 6, 11, 21, 19, 21, 31, 7, 41, 41, 16, 16, 16, 16, 16, 16, 9, 5, 21, 41, 61);

my ($command, $file) = @ARGV;
if ($command eq 'dump') {
    my $table = XBase->new($file) or die XBase->errstr;
    print scalar($table->field_names()), " fields\n";
    for my $i (0 .. $table->last_record) {
        my ($deleted, @values) = $table->get_record($i);
        next if $deleted;
        print join('|', map { my $v = decode('cp932', $_ // ''); $v =~ s/[\0 ]+$//; encode('utf-8', $v) } @values), "\n";
    }
} elsif ($command eq 'write') {
    # XBase names what it creates *.dbf; the card file is renamed afterwards.
    my $made = "$file.new.dbf";
    unlink $file, $made;
    my $table = XBase->create(
        name => $made,
        field_names => [map { encode('cp932', decode('utf-8', $_)) } @names],
        field_types => [('C') x 22],
        field_lengths => \@lengths,
        field_decimals => [(0) x 22],
    ) or die XBase->errstr;
    my $n = 0;
    while (my $line = <STDIN>) {
        chomp $line;
        my @values = map { encode('cp932', decode('utf-8', $_)) } split(/\|/, $line, -1);
        push @values, '' while @values < 22;
        $table->set_record($n++, @values) or die $table->errstr;
    }
    $table->close;
    # XBase upper-cases field names byte by byte, which breaks Shift-JIS trail
    # bytes in the ASCII letter range: the names are written back as they are.
    open(my $fh, '+<:raw', $made) or die "$made: $!";
    for my $i (0 .. $#names) {
        my $name = encode('cp932', decode('utf-8', $names[$i]));
        seek($fh, 32 + 32 * $i, 0) or die;
        print $fh pack('a11', $name);
    }
    close $fh;
    rename $made, $file or die "rename: $!";
} else {
    die "usage: dbf.pl dump|write FILE\n";
}
