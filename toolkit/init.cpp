#include "toolkit/init.h"

#include "toolkit/messages.h"

void pnm_init(int*, char**, const ProgramIdentity& identity) { pm_set_program_name(identity.name); }
