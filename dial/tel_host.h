// Handing a telephone number to the desktop: the URI "tel:NUMBER" opened
// with xdg-open, which passes it to the softphone or the linked phone the
// desktop has for tel: links.
//
// xdg-open is run directly (never through a shell), found only in the
// absolute folders of PATH, with its output sent to /dev/null. Uses the
// host-process module.
#pragma once

// 1 when the number holds only what a telephone field admits: digits,
// "(", ")" and "-"; and at least one digit.
int tel_number_ok(const char* number);

// Opens "tel:" + number (checked by the caller): 1 when xdg-open took it
// (exit status 0, or still busy with it after a few seconds), 0 when it is
// missing or reported a failure.
int tel_open(const char* number);
