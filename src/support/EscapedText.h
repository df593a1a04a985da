#pragma once

#include <string>
#include <string_view>

namespace support
{
	// Bytes as text for a message: printable ASCII as it is, every other byte and the
	// backslash as \xNN, so that a label or an argument cannot garble the message.
	[[nodiscard]] std::string escaped(std::string_view a_bytes);
}
