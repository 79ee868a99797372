// The print job behind the list's f-7: a small progress window, the
// printer's start and end sequences around the report of the chosen layout
// (an address book or the tack labels), ESC to cancel between two cards,
// and the job's bytes sent to the printer target. A target that fails, or
// takes nothing for ten seconds, is told in a message box; so is where a
// job went when no target was named. ESC also gives up a target that keeps
// the job waiting, without a message.
//
// Uses the toolkit's windows and texts, the message box, the reports and
// the printer layer.
#pragma once

#include <cstdint>
#include <vector>

// type is a LayoutKind: 0 address book by person, 1 by company, 2 address
// book, 3 tack labels. 1 when the job ran (finished, cancelled or not
// delivered), 0 when its window could not be opened (nothing is sent then).
int print_job(int type);

// The whole byte stream of a job of that type over the visible cards of
// card_table in its current order: start sequence, report, end sequence.
// Looks for ESC between cards as the job does.
std::vector<uint8_t> print_job_stream(int type);
