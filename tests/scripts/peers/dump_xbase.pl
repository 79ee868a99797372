#!/usr/bin/perl
# Dumps a table file as Perl XBase reads it (format: expected.py).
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

sub normal {
    my ($i, $value) = @_;
    return '' unless defined $value;
    return sprintf('%.*f', $decimals[$i], $value) if $types[$i] eq 'N';
    return $value ? 'T' : 'F' if $types[$i] eq 'L';
    $value =~ s/[ \0]+$//;
    return decode('cp932', $value, Encode::FB_CROAK);
}

print "records $count\n";
for my $i (0 .. $#names) {
    printf "field %d %s %s %d %d\n", $i + 1, uc unpack('H*', $names[$i]), $types[$i], $lengths[$i], $decimals[$i];
}
for my $k (0 .. $count - 1) {
    my ($deleted, @values) = $table->get_record($k);
    die "record $k cannot be read: " . $table->errstr unless defined $deleted;
    printf "value %d %d %s\n", $k + 1, $_ + 1, normal($_, $values[$_]) for 0 .. $#names;
}
$table->close;
