#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "REL/IDFormat.h"

namespace test
{
	// Address-library files written by hand, byte by byte, so that decoder tests do not
	// depend on the encoder.
	class Bytes
	{
	public:
		Bytes& u8(std::initializer_list<std::uint8_t> a_bytes)
		{
			for (const auto byte : a_bytes) {
				data.push_back(static_cast<std::byte>(byte));
			}
			return *this;
		}

		Bytes& le(std::uint64_t a_value, std::size_t a_width)
		{
			for (std::size_t i = 0; i < a_width; ++i) {
				data.push_back(static_cast<std::byte>(a_value >> (8 * i)));
			}
			return *this;
		}

		Bytes& u32(std::uint32_t a_value) { return le(a_value, 4); }
		Bytes& u64(std::uint64_t a_value) { return le(a_value, 8); }

		Bytes& text(std::string_view a_text)
		{
			for (const auto c : a_text) {
				data.push_back(static_cast<std::byte>(c));
			}
			return *this;
		}

		// A format-2 header for version 1.2.3.4.
		static Bytes header(std::uint32_t a_entry_count, std::uint32_t a_offset_unit = 8, std::string_view a_label = "abc")
		{
			Bytes bytes;
			bytes.u32(2).u32(1).u32(2).u32(3).u32(4).u32(static_cast<std::uint32_t>(a_label.size())).text(a_label);
			bytes.u32(a_offset_unit).u32(a_entry_count);
			return bytes;
		}

		std::vector<std::byte> data;
	};

	// A format-5 header, by default for version 1.15.216.0; the label padded with zeros to 64 bytes.
	inline Bytes format_5_header(std::uint32_t a_slot_count, std::string_view a_label = "Starfield.exe", std::uint32_t a_pointer_width = 8, std::uint32_t a_reserved = 0,
		const REL::Version& a_version = { 1, 15, 216, 0 })
	{
		constexpr std::size_t label_width = 64;
		Bytes                 bytes;
		bytes.u32(5).u32(a_version.major).u32(a_version.minor).u32(a_version.patch).u32(a_version.build).text(a_label);
		for (auto i = a_label.size(); i < label_width; ++i) {
			bytes.u8({ 0 });
		}
		bytes.u32(a_pointer_width).u32(a_reserved).u32(a_slot_count);
		return bytes;
	}

	// The file of the worked example: four entries, version 1.2.3.4, label "abc", unit 8.
	inline std::vector<std::byte> worked_example()
	{
		auto bytes = Bytes::header(4);
		bytes.u8({ 0x70, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01, 0x00, 0x00 });
		bytes.u8({ 0x21, 0x24 });
		bytes.u8({ 0xC2, 0x05, 0x03, 0x00 });
		bytes.u8({ 0xB3, 0x02, 0x01 });
		return bytes.data;
	}

	struct Decoded
	{
		REL::database::header_t             header;
		std::vector<REL::database::entry_t> table;
	};

	// Reads the header of a format-2 file, then decodes as many entries as it announces.
	inline Decoded decode(REL::database::istream_t& a_in)
	{
		Decoded decoded;
		decoded.header.read(a_in, REL::database::format_2);
		decoded.table.resize(decoded.header.entry_count);
		REL::database::unpack_entries(a_in, decoded.header, decoded.table);
		return decoded;
	}

	inline Decoded decode(std::span<const std::byte> a_bytes)
	{
		REL::database::istream_t in{ a_bytes };
		return decode(in);
	}
}

// gtest prints entries.
namespace REL::database
{
	inline std::ostream& operator<<(std::ostream& a_out, const entry_t& a_entry)
	{
		return a_out << '(' << a_entry.id << ", 0x" << std::hex << a_entry.offset << std::dec << ')';
	}
}
