#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ModuleSegment.h"
#include "Version.h"
#include "../support/Error.h"

namespace REL
{
	// The segments a module descriptor knows, in the order they are matched.
	enum class SegmentKind : std::size_t
	{
		text_exec,
		import_data,
		read_only_data,
		data,
		exception_data,
		thread_local_data,
		text_write,
		guard_ids,
		total
	};

	// The full path of the process's executable, at any length, read once for the life of
	// the process; the text is zero-terminated. Refused when the platform fails (and read
	// again on the next call).
	[[nodiscard]] std::wstring_view executable_path();

	// The "ProductVersion" text of a loaded module's version resource (language 0x0409, code
	// page 0x04B0), read from its image in memory and parsed by parse_product_version; no
	// value when the module has none.
	[[nodiscard]] std::optional<Version> read_product_version(const void* a_module);

	// A loaded module: its base, its segments by kind, and the running game's version and path.
	class Module
	{
	public:
		// The registry: one descriptor per module, built on first request and kept for the
		// life of the process. Handles that differ only in their two lowest bits are the same.
		[[nodiscard]] static Module& for_handle(const void* a_handle);

		[[nodiscard]] std::uint64_t        base() const noexcept { return _base; }
		[[nodiscard]] std::uint64_t        image_size() const noexcept { return _image_size; }
		[[nodiscard]] const ModuleSegment& segment(SegmentKind a_kind) const noexcept { return _segments[static_cast<std::size_t>(a_kind)]; }
		[[nodiscard]] const Version&       version() const noexcept { return _version; }
		[[nodiscard]] const std::wstring&  file_path() const noexcept { return _file_path; }

		// Whether the a_size bytes from a_address all lie in the image, from its base to
		// base + SizeOfImage.
		[[nodiscard]] bool image_holds(std::uint64_t a_address, std::uint64_t a_size) const noexcept;

	private:
		// Only the registry can name it, so only the registry builds descriptors.
		struct RegistryKey
		{
			explicit RegistryKey() = default;
		};

	public:
		Module(RegistryKey, std::uint64_t a_base)
		{
			if (a_base == 0) {
				throw support::Error("failed to initialize module info with null module base");
			}
			load(a_base);
		}

	private:
		void load(std::uint64_t a_base);

		std::uint64_t                                                           _base{ 0 };
		std::uint64_t                                                           _image_size{ 0 };
		std::array<ModuleSegment, static_cast<std::size_t>(SegmentKind::total)> _segments{};
		Version                                                                 _version;
		std::wstring                                                            _file_path;
	};

	// The game's descriptor: the module of the process's executable file, looked up once.
	[[nodiscard]] Module& game_module();
}
