#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace test
{
	// Builds a file's bytes front to back, little-endian, as the PE fixtures lay them out.
	class ByteWriter
	{
	public:
		// Widths past 8 bytes pad with zeros.
		void put(std::uint64_t a_value, std::size_t a_width)
		{
			for (std::size_t i = 0; i < a_width; ++i) {
				bytes.push_back(i < sizeof(a_value) ? static_cast<std::byte>(a_value >> (8 * i)) : std::byte{ 0 });
			}
		}

		void put_at(std::size_t a_at, std::uint64_t a_value, std::size_t a_width)
		{
			for (std::size_t i = 0; i < a_width; ++i) {
				bytes[a_at + i] = static_cast<std::byte>(a_value >> (8 * i));
			}
		}

		// Zero-terminated texts, one byte or one UTF-16 unit at a time.
		void text(std::string_view a_text) { put_units(a_text); }
		void text(std::u16string_view a_text) { put_units(a_text); }

		void align(std::size_t a_to) { bytes.resize((bytes.size() + a_to - 1) / a_to * a_to); }
		void append(const std::vector<std::byte>& a_more) { bytes.insert(bytes.end(), a_more.begin(), a_more.end()); }

		std::vector<std::byte> bytes;

	private:
		template <class Char>
		void put_units(std::basic_string_view<Char> a_text)
		{
			for (const auto unit : a_text) {
				put(static_cast<std::make_unsigned_t<Char>>(unit), sizeof(Char));
			}
			put(0, sizeof(Char));
		}
	};
}
