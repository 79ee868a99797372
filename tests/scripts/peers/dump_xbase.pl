#!/usr/bin/perl
# Dumps a table file as Perl XBase reads it (format: cards_expected.py).
use strict;
use warnings;
use Encode qw(decode);
use XBase;

my $table = XBase->new(name => $ARGV[0], ignorememo => 1) or die XBase->errstr;
binmode STDOUT, ':encoding(UTF-8)';
my @names = $table->field_names;
my @types = $table->field_types;
my @lengths = $table->field_lengths;
my @decimals = $table->field_decimals;
my $count = $table->last_record + 1;
print "records $count\n";
for my $i (0 .. $#names) {
    printf "field %d %s %s %d %d\n", $i + 1, uc unpack('H*', $names[$i]), $types[$i], $lengths[$i], $decimals[$i];
}
for my $k (0 .. $count - 1) {
    my ($deleted, @values) = $table->get_record($k);
    die "record $k cannot be read: " . $table->errstr unless defined $deleted;
    for my $i (0 .. $#names) {
        my $value = defined $values[$i] ? $values[$i] : '';
        $value =~ s/[ \0]+$//;
        printf "value %d %d %s\n", $k + 1, $i + 1, decode('cp932', $value, Encode::FB_CROAK);
    }
}
$table->close;
