// The print job. Printing comes with its own work; until then the job
// does not start.
#include "output/print_job.h"

int print_job(int /*type*/) { return 0; }
