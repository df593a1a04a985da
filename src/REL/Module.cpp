/*
 * Describes a PE image mapped in this process by reading its headers straight from memory.
 * Module::load takes the image size and a bounded run of section headers from read_headers, then
 * files each section's address range under the segment that match_segment picks. The path and
 * version come from the process's executable, whatever base load is given. Descriptors live in one
 * registry keyed by image base, so lookups of the same module share one object. Unusable headers
 * leave the size zero and add no segments, while a missing product version makes load throw.
 */
#include "REL/Module.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "REL/PeLayout.h"
#include "support/OwnImage.h"

namespace REL
{
	namespace
	{
		constexpr std::size_t examined_sections = 8;
		constexpr wchar_t     product_version_query[] = L"\\StringFileInfo\\040904B0\\ProductVersion";

		using namespace pe_names;

		constexpr std::uint32_t execute_bit = section_header::execute_characteristic;
		constexpr std::uint32_t write_bit = section_header::write_characteristic;

		struct SegmentRule
		{
			std::string_view name;
			std::uint32_t    required;
		};

		// Indexed like SegmentKind: the section name, compared over its own length, and the
		// characteristics a section must all have to count as that segment.
		constexpr std::array<SegmentRule, static_cast<std::size_t>(SegmentKind::total)> segment_rules{ {
			{ ".text", execute_bit },
			{ ".idata", 0 },
			{ ".rdata", 0 },
			{ ".data", 0 },
			{ ".pdata", 0 },
			{ ".tls", 0 },
			{ ".text", write_bit },
			{ ".gfids", 0 },
		} };

		// Copies the bytes out instead of dereferencing a cast pointer, so the address needs no
		// alignment for T. The caller must know that sizeof(T) bytes are readable there.
		template <class T>
		T read_at(std::uint64_t a_address)
		{
			T value;
			std::memcpy(&value, reinterpret_cast<const void*>(a_address), sizeof(T));
			return value;
		}

		struct SectionHeader
		{
			std::string_view name;
			std::uint32_t    virtual_size;
			std::uint32_t    virtual_address;
			std::uint32_t    characteristics;
		};

		SectionHeader read_section(std::uint64_t a_header)
		{
			// A name that uses all eight bytes has no terminator, so the view takes the whole
			// field, zero padding included. It points into the image and is valid only while that
			// stays mapped.
			return { std::string_view{ reinterpret_cast<const char*>(a_header + section_header::name), section_header::name_size },
				read_at<std::uint32_t>(a_header + section_header::virtual_size),
				read_at<std::uint32_t>(a_header + section_header::virtual_address),
				read_at<std::uint32_t>(a_header + section_header::characteristics) };
		}

		std::optional<SegmentKind> match_segment(const SectionHeader& a_section)
		{
			// The first matching rule wins, which matters for the two .text rules: characteristics
			// 0xC0000040 lack the execute bit 0x20000000, so index 0 fails, but hold the write bit
			// 0x80000000, so index 6 matches. A .text section with both bits counts as index 0.
			for (std::size_t kind = 0; kind < segment_rules.size(); ++kind) {
				const auto& rule = segment_rules[kind];
				if (a_section.name.starts_with(rule.name) && (a_section.characteristics & rule.required) == rule.required) {
					return static_cast<SegmentKind>(kind);
				}
			}
			return std::nullopt;
		}

		struct ImageHeaders
		{
			std::uint64_t first_section{ 0 };
			std::size_t   section_count{ 0 };
			std::uint32_t image_size{ 0 };
		};

		// The image's size and the section headers worth examining: the first eight at
		// most, and only those that lie inside the headers the image itself declares.
		ImageHeaders read_headers(std::uint64_t a_base)
		{
			const auto nt_offset = read_at<std::int32_t>(a_base + pe::new_header_offset_field);
			if (nt_offset < 0) {
				return {};
			}
			const auto file = a_base + static_cast<std::uint64_t>(nt_offset) + pe::signature_size;
			const auto optional = file + file_header::size;
			const auto section_count = read_at<std::uint16_t>(file + file_header::section_count);
			const auto optional_size = read_at<std::uint16_t>(file + file_header::optional_header_size);
			// The optional header must reach past its size_of_headers field, 60 + 4 = 64 bytes. A
			// shorter one gives the empty result, and load then visits no sections.
			if (optional_size < optional_header::size_of_headers + sizeof(std::uint32_t)) {
				return {};
			}
			const auto image_size = read_at<std::uint32_t>(optional + optional_header::size_of_image);
			const auto headers_size = read_at<std::uint32_t>(optional + optional_header::size_of_headers);
			const auto headers_end = a_base + std::min(image_size, headers_size);

			ImageHeaders headers{ optional + optional_size, 0, image_size };
			const auto   wanted = std::min<std::size_t>(section_count, examined_sections);
			// The end of the next header is tested before it is counted: with 100 bytes left, two
			// headers end at 40 and 80, but a third would end at 120, so two are kept.
			while (headers.section_count < wanted && headers.first_section + (headers.section_count + 1) * section_header::size <= headers_end) {
				++headers.section_count;
			}
			return headers;
		}
	}

	std::wstring_view executable_path()
	{
		static const std::wstring path = support::module_file_path(nullptr);
		return path;
	}

	// The resource as the image already holds it: no second open of the module's file. The
	// query reads a copy, since the resource is read-only.
	std::optional<Version> read_product_version(const void* a_module)
	{
		const auto module = static_cast<HMODULE>(const_cast<void*>(a_module));
		const auto resource = ::FindResourceW(module, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
		const auto loaded = resource ? ::LoadResource(module, resource) : nullptr;
		const auto bytes = loaded ? static_cast<const std::byte*>(::LockResource(loaded)) : nullptr;
		if (!bytes) {
			return std::nullopt;
		}
		std::vector<std::byte> info(bytes, bytes + ::SizeofResource(module, resource));
		void*                  text = nullptr;
		UINT                   length = 0;
		if (!::VerQueryValueW(info.data(), product_version_query, &text, &length) || !text) {
			return std::nullopt;
		}
		// The reported length may count the terminator; the text ends at it.
		std::wstring_view version{ static_cast<const wchar_t*>(text), length };
		// The view points into info, so it is parsed before info is destroyed. Text that does not
		// parse as numbers throws from here instead of giving nullopt.
		return parse_product_version(version.substr(0, version.find(L'\0')));
	}

	void Module::load(std::uint64_t a_base)
	{
		_base = a_base;

		const auto headers = read_headers(a_base);
		_image_size = headers.image_size;
		for (std::size_t i = 0; i < headers.section_count; ++i) {
			const auto section = read_section(headers.first_section + i * section_header::size);
			if (const auto kind = match_segment(section)) {
				// A later section of the same kind replaces an earlier one.
				_segments[static_cast<std::size_t>(*kind)] = { a_base, a_base + section.virtual_address, section.virtual_size };
			}
		}

		_file_path = executable_path();

		const auto version = read_product_version(::GetModuleHandleW(nullptr));
		if (!version) {
			throw support::Error("Failed to read the game's product version from its version resource");
		}
		_version = *version;
	}

	Module& Module::for_handle(const void* a_handle)
	{
		static std::unordered_map<std::uint64_t, Module> registry;

		// The two low bits of a handle can mark a module loaded as data, so 0x140000002 is looked
		// up as its base, 0x140000000.
		const auto key = reinterpret_cast<std::uint64_t>(a_handle) & ~std::uint64_t{ 3 };
		if (const auto found = registry.find(key); found != registry.end()) {
			return found->second;
		}
		// References to the elements of an unordered_map survive rehashing, so the one returned
		// stays valid as more modules are added.
		return registry.try_emplace(key, RegistryKey{}, key).first->second;
	}

	bool Module::image_holds(std::uint64_t a_address, std::uint64_t a_size) const noexcept
	{
		return ModuleSegment{ _base, _base, _image_size }.holds(a_address, a_size);
	}

	// The process image's own handle: no path, so nothing for a folder name to break.
	Module& game_module()
	{
		static Module& game = Module::for_handle(::GetModuleHandleW(nullptr));
		return game;
	}
}
