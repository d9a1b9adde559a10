// What the help window explains, section by section. The sections are one table: a new topic is
// one more entry, in the place where it belongs among the others.
#pragma once

#include <string>
#include <vector>

#include "gui/ui.h"

namespace gui {

// In the order the help shows them: the tabs, the two searches, exclusions, where logs and the
// history are, the keys.
std::vector<HelpSection> help_sections();

// The sections as plain text: each heading on a line of its own, its text under it, a blank line
// between sections; lines end in "\n".
std::string help_text(const std::vector<HelpSection>& sections);

}  // namespace gui
