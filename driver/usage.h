// What --help and --version print.
#pragma once

#include "toolkit/init.h"

const ProgramIdentity& jfifenc_identity();
