#include "roles.h"

// A tool whose calls are only recorded: the journal line is the whole answer.
std::uint32_t run_journal_only(const Call& /*call*/) { return 0; }
