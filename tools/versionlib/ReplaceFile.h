#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace versionlib
{
	// Writes a_bytes to a new file beside a_destination and renames it over the destination
	// only once it is complete, on disk and closed, so that a write that fails (a full disk,
	// a file-size limit) leaves an existing destination exactly as it was. The temporary file
	// is removed on failure. Throws std::system_error naming the step that failed.
	void replace_file(const std::filesystem::path& a_destination, std::span<const std::byte> a_bytes);
}
