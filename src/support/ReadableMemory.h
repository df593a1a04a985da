#pragma once

#include <cstddef>
#include <cstdint>

namespace support
{
	// Whether every page under the a_size bytes from a_address is committed and readable, so
	// that reading them cannot fault. Bytes that would run past the end of the address space
	// are not. Windows only.
	[[nodiscard]] bool readable(std::uint64_t a_address, std::size_t a_size);

	// Whether the byte at a_address is committed code: on a page that may be executed.
	[[nodiscard]] bool executable(std::uint64_t a_address);
}
