// A game's data pack as a player's launcher leaves it: entries by stored name with their content,
// whatever their order and offsets, for comparing a player's game with the publisher's tree.
#pragma once

#include <map>
#include <string>

#include "platform/files.h"

namespace e2e {

// Empty, with a test failure, when the game holds no readable pack.
std::map<std::string, std::string> PackEntries(const platform::Path& game);

}  // namespace e2e
