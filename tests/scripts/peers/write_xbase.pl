#!/usr/bin/perl
# Writes the table a .tsv file here describes (see expected.py) with Perl
# XBase, which pads character fields with blanks as such software does.
#   write_xbase.pl TABLE.tsv OUT.dbf
use strict;
use warnings;
use Encode qw(encode);
use XBase;

my ($source, $target) = @ARGV;
open my $in, '<:encoding(UTF-8)', $source or die "$source: $!";
chomp(my $header = <$in>);
my (@names, @types, @lengths, @decimals);
for my $spec (split /\t/, $header) {
    my ($name, $type, $length, $decimals) = split / /, $spec;
    push @names, encode('cp932', $name, Encode::FB_CROAK);
    push @types, $type;
    push @lengths, $length;
    push @decimals, $decimals;
}
unlink $target;
my $table = XBase->create(
    name => $target,
    version => 3,
    field_names => \@names,
    field_types => \@types,
    field_lengths => \@lengths,
    field_decimals => \@decimals,
) or die XBase->errstr;
my $k = 0;
while (my $line = <$in>) {
    chomp $line;
    next if $line eq '';
    my @values = split /\t/, $line, -1;
    for my $i (0 .. $#values) {
        if ($types[$i] eq 'L') { $values[$i] = $values[$i] eq 'T' ? 1 : 0; }
        elsif ($types[$i] ne 'N') { $values[$i] = encode('cp932', $values[$i], Encode::FB_CROAK); }
    }
    $table->set_record($k++, @values) or die $table->errstr;
}
close $in;
$table->close or die $table->errstr;
