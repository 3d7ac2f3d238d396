#include "xls/Exception.h"

#include <boost/locale/encoding_utf.hpp>

namespace CompoundFile {

// The reason reaches every log line that shows what(); a unit that cannot be converted is left out.
WideMessageError::WideMessageError(std::u16string message)
    : std::runtime_error(boost::locale::conv::utf_to_utf<char>(message, boost::locale::conv::skip)),
      message(std::move(message)) {}

}  // namespace CompoundFile
