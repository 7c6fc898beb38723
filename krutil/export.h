// Visibility of KRUTIL's C++ interface. The parts marked KR_KRUTIL_API (pools, their pmr
// adapter, temporary files, the message table) are visible outside libkrutil.so, so that
// KRDBF and KRLIB, which link it, use them directly as they use the platform layer.
#pragma once

#define KR_KRUTIL_API __attribute__((visibility("default")))
