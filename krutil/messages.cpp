#include "krutil/messages.h"

namespace krutil {

namespace {

// Texts are UTF-8 here and reach callers as 1252 bytes.
constexpr platform::StringResource kMessages[] = {
    {kMsgOutOfMemory, "Nicht genügend freier Speicher für diesen Befehl"},
};

}  // namespace

std::span<const platform::StringResource> MessageTable() { return kMessages; }

}  // namespace krutil
