#pragma once
// The readers' joining rule; it lives in Common so that the XML reader below this layer shares it.

#include "Common/JoinText.h"

namespace cntpvdr {

using cmn::IsNarrowSpace;
using cmn::IsWideSpace;
using cmn::JoinText;
using cmn::JoinTextView;
using cmn::JoinWideText;

}  // namespace cntpvdr
