/*
 * Checks the lookup of a function's import address table entry in a loaded PE image. Image builds
 * a small image by hand, and the tests ask find_import_entry for entries in it as it stands, cut
 * short at many sizes, or with one header field spoiled. The answer is an offset from the image's
 * start, or no value when the import is absent or the tables cannot be read within the image.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "Patch/ImportTable.h"

namespace
{
	using bytes_t = std::vector<std::uint8_t>;

	// A loaded PE32+ image of 0x1000 bytes that imports from two DLLs, its offsets written
	// out as the format has them (not through the reader's own layout):
	// - a descriptor for "kernel32.dll" without a lookup table, which names nothing;
	// - "KERNEL32.dll": an ordinal, GetOEMCP and Sleep, address table at 0x500;
	// - "user32.dll": MessageBoxW, address table at 0x540.
	class Image
	{
	public:
		// The header offset at 0x3C leads to the signature at 0x80, and the optional header's
		// second data directory leads to the descriptors at 0x200. Its size counts four
		// descriptors of 20 bytes: the three written and a zero one that ends the list. Lookup
		// entries point to a two-byte hint with the name behind it, so 0x600 stands for the text
		// at 0x602; the entry with its top bit set imports by ordinal and has no name.
		Image()
		{
			put<std::uint16_t>(0x00, 0x5A4D);
			put<std::uint32_t>(0x3C, 0x80);
			put<std::uint32_t>(0x80, 0x00004550);
			put<std::uint16_t>(0x84, 0x8664);
			put<std::uint16_t>(optional, 0x20B);
			put<std::uint32_t>(optional + 108, 16);
			put<std::uint32_t>(optional + 112 + 8, 0x200);
			put<std::uint32_t>(optional + 112 + 12, 4 * 20);
			descriptor(0x200, 0, 0x420, 0x580);
			descriptor(0x214, 0x300, 0x400, 0x500);
			descriptor(0x228, 0x340, 0x410, 0x540);
			put<std::uint64_t>(0x300, 0x8000000000000005);
			put<std::uint64_t>(0x308, 0x600);
			put<std::uint64_t>(0x310, 0x610);
			put<std::uint64_t>(0x340, 0x620);
			text(0x400, "KERNEL32.dll");
			text(0x410, "user32.dll");
			text(0x420, "kernel32.dll");
			text(0x602, "GetOEMCP");
			text(0x612, "Sleep");
			text(0x622, "MessageBoxW");
		}

		template <class T>
		void put(std::size_t a_offset, T a_value)
		{
			std::memcpy(bytes.data() + a_offset, &a_value, sizeof(T));
		}

		// Writes no terminator; the zeros already in the buffer end the string.
		void text(std::size_t a_offset, std::string_view a_text) { std::memcpy(bytes.data() + a_offset, a_text.data(), a_text.size()); }

		void descriptor(std::size_t a_offset, std::uint32_t a_lookup, std::uint32_t a_name, std::uint32_t a_addresses)
		{
			put(a_offset, a_lookup);
			put(a_offset + 12, a_name);
			put(a_offset + 16, a_addresses);
		}

		// Behind the 4-byte signature and the 20-byte file header, at 0x98.
		static constexpr std::size_t optional = 0x80 + 4 + 20;
		// Zero-filled, which also ends the lookup tables and the descriptor list. As the image
		// counts as loaded, an RVA is simply an index here.
		bytes_t                      bytes = bytes_t(0x1000);
	};

	struct Case
	{
		std::string_view             dll;
		std::string_view             function;
		std::optional<std::uint64_t> entry;
	};

	// An entry is the address table's start plus 8 bytes for each import before it: the ordinal
	// takes 0x500, so GetOEMCP is at 0x508 and Sleep at 0x510. The KERNEL32.dll rows also need the
	// search to go on past the first descriptor, which bears the same name but has no lookup
	// table.
	const std::vector<Case> cases{
		{ "KERNEL32.dll", "GetOEMCP", 0x508 },
		{ "kernel32.DLL", "Sleep", 0x510 },
		{ "USER32.DLL", "MessageBoxW", 0x540 },
		{ "KERNEL32.dll", "getoemcp", std::nullopt },
		{ "KERNEL32.dll", "MessageBoxW", std::nullopt },
		{ "KERNEL32.dll", "Beep", std::nullopt },
		{ "KERNEL32", "Sleep", std::nullopt },
		{ "gdi32.dll", "Sleep", std::nullopt },
	};

	TEST(ImportTable, FindsTheEntryByDllInAnyCaseAndFunctionExactly)
	{
		const Image image;
		for (const auto& c : cases) {
			SCOPED_TRACE(std::string{ c.dll } + "!" + std::string{ c.function });
			EXPECT_EQ(Patch::find_import_entry(image.bytes, c.dll, c.function), c.entry);
		}
	}

	// Every table is read inside the image alone (the sanitizers watch): an image cut short
	// anywhere yields the entry or nothing.
	TEST(ImportTable, ImageCutAnywhereIsReadOnlyInsideItself)
	{
		const Image image;
		// Steps byte by byte through the part that holds data, which ends at 0x62D, then coarsely
		// through the zeros.
		for (std::size_t size = 0; size <= image.bytes.size(); size += size < 0x700 ? 1 : 0x100) {
			// A copy of exactly this size, so that a read past the cut leaves the allocation and
			// the sanitizers see it.
			const bytes_t cut(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(size));
			for (const auto& c : cases) {
				const auto entry = Patch::find_import_entry(cut, c.dll, c.function);
				EXPECT_TRUE(!entry || entry == c.entry) << size;
			}
		}
	}

	TEST(ImportTable, HeadersOfAnotherKindHaveNoImports)
	{
		struct Fault
		{
			const char* name;
			void (*apply)(Image&);
		};
		// Each fault spoils one field of an otherwise good image. Values such as 0xFFFFFFF0 also
		// catch a bounds check that adds in 32 bits: with 20 added it wraps to 4 and would seem to
		// lie inside.
		const std::vector<Fault> faults{
			{ "no PE signature", [](Image& a_image) { a_image.put<std::uint32_t>(0x80, 0); } },
			{ "a PE32 image", [](Image& a_image) { a_image.put<std::uint16_t>(Image::optional, 0x10B); } },
			{ "headers past the image", [](Image& a_image) { a_image.put<std::uint32_t>(0x3C, 0xFFFFFFF0); } },
			{ "no import directory", [](Image& a_image) { a_image.put<std::uint32_t>(Image::optional + 120, 0); } },
			{ "too few directories", [](Image& a_image) { a_image.put<std::uint32_t>(Image::optional + 108, 1); } },
			{ "a directory past the image", [](Image& a_image) { a_image.put<std::uint32_t>(Image::optional + 120, 0xFFFFFFF0); } },
			{ "a function name past the image", [](Image& a_image) { a_image.put<std::uint64_t>(0x308, 0xFFFFFFFFFFF); } },
			{ "an address table past the image", [](Image& a_image) { a_image.put<std::uint32_t>(0x214 + 16, 0xFFFFFF00); } },
		};
		for (const auto& fault : faults) {
			SCOPED_TRACE(fault.name);
			Image image;
			fault.apply(image);
			EXPECT_EQ(Patch::find_import_entry(image.bytes, "KERNEL32.dll", "GetOEMCP"), std::nullopt);
		}
	}

	TEST(ImportTable, NameThatRunsToTheImagesEndIsNoName)
	{
		Image image;
		// The name starts at 0x622 and its 11 characters fill the image to its last byte, at
		// 0x62C.
		image.bytes.resize(0x620 + 2 + 11);  // "MessageBoxW" without its terminator
		EXPECT_EQ(Patch::find_import_entry(image.bytes, "user32.dll", "MessageBoxW"), std::nullopt);
		// Only the unterminated name is lost; imports whose names end inside the image are still
		// found.
		EXPECT_EQ(Patch::find_import_entry(image.bytes, "KERNEL32.dll", "Sleep"), 0x510U);
	}
}
