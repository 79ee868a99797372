#!/usr/bin/perl
# Walks an NDX index with Perl XBase::Index from its first key to its last
# and prints one line per entry: the record number, a blank, the key in hex.
use strict;
use warnings;
use XBase::Index;

my $path = shift or die "usage: ndx_walk.pl FILE.NDX\n";
my $index = XBase::Index->new($path) or die "cannot open $path: " . XBase::Index->errstr . "\n";
$index->prepare_select;
while (my ($key, $recno) = $index->fetch) {
    print $recno, ' ', unpack('H*', $key), "\n";
}
