// Visibility of the platform layer. The layer is compiled into libkrutil.so once and its
// symbols are visible to the sibling libraries (KRLIB, KRDBF), which link KRUTIL: there is
// exactly one drive map, one task registry and one call mutex per process.
#pragma once

#define KR_PLATFORM_API __attribute__((visibility("default")))
