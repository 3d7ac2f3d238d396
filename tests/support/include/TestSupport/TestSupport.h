#pragma once
// Everything the test-support library offers.

#include "TestSupport/ErrorText.h"
#include "TestSupport/Files.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/MemoryStream.h"
#include "TestSupport/RunQuorvex.h"
#include "TestSupport/Utf8.h"
