#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// PE images read from a file's bytes, so that it works on every platform: versionlib's
// verify and plugin commands and the stand-in host read them through these alone.

namespace peimage
{
	// What verify needs from a game executable.
	struct PeFacts
	{
		std::uint32_t                 size_of_image{ 0 };
		std::optional<std::u16string> product_version;  // the text, without a terminator
	};

	// Thrown for bytes that are not a PE image or whose headers point outside the file.
	struct pe_error : std::runtime_error
	{
		using std::runtime_error::runtime_error;
	};

	// SizeOfImage from the optional header, and ProductVersion from the version resource's
	// string table 040904B0, as the plug-in reads the game's version.
	[[nodiscard]] PeFacts read_pe_facts(std::span<const std::byte> a_image);

	// The bytes of the resource of type a_type named a_name (in its first language, the
	// name compared without regard to ASCII case as the loader compares it), where they lie
	// in a_image; none when the image has no such resource. Throws pe_error for a resource
	// tree that points outside the file, and for a resource that lies outside every section
	// or runs past the end of the file.
	[[nodiscard]] std::optional<std::span<const std::byte>> read_resource(std::span<const std::byte> a_image, std::uint32_t a_type, std::u16string_view a_name);

	// What a file that starts with "MZ" is, from its headers; a file given in place of an
	// address library is named by it.
	enum class image_kind
	{
		dll,
		executable,
		unreadable,  // "MZ", but headers that do not say which
	};

	// The kind of image that a file's first bytes start; none when they do not start with
	// "MZ". A few kilobytes hold the headers of every real image.
	[[nodiscard]] std::optional<image_kind> image_kind_of(std::span<const std::byte> a_start);

	// The a_size bytes at the address that the export table gives a_name, as the loader maps
	// them (zero past a section's raw data); none when nothing is exported by that name.
	// Throws pe_error for a file that is not a 64-bit DLL, and for headers, an export table
	// or exported bytes that lie outside the file or outside every section.
	[[nodiscard]] std::optional<std::vector<std::byte>> read_dll_export(std::span<const std::byte> a_image, std::string_view a_name, std::size_t a_size);
}
