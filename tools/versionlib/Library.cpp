#include "Library.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ios>
#include <system_error>

#include "Errors.h"

namespace versionlib
{
	namespace
	{
		// Arguments arrive as UTF-8 on every platform.
		std::filesystem::path path_of(const std::string& a_path)
		{
			return std::filesystem::path(std::u8string(a_path.begin(), a_path.end()));
		}

		REL::database::header_t read_header(REL::database::istream_t& a_in, const std::string& a_path)
		{
			REL::database::header_t header;
			try {
				header.read(a_in, REL::database::format_2);
			} catch (const std::ios_base::failure&) {
				throw file_error(fmt::format("{}: the file ends inside its header", a_path));
			}
			return header;
		}

		// Every entry takes at least its type byte: a count beyond the bytes left cannot be
		// met, and is refused before a table of that size is allocated.
		void check_room(const Library& a_library, std::uint64_t a_left)
		{
			if (a_library.header.entry_count > a_left) {
				throw file_error(fmt::format("{}: the file ends before its {} entries", a_library.path, a_library.header.entry_count));
			}
		}
	}

	std::vector<std::byte> read_file(const std::string& a_path)
	{
		const auto      path = path_of(a_path);
		std::error_code error;
		const auto      size = std::filesystem::file_size(path, error);
		if (error) {
			throw file_error(fmt::format("{}: {}", a_path, error.message()));
		}
		std::vector<std::byte> bytes(size);
		std::ifstream          file(path, std::ios_base::in | std::ios_base::binary);
		if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
			throw file_error(fmt::format("{}: cannot be read", a_path));
		}
		return bytes;
	}

	void write_file(const std::string& a_path, std::span<const std::byte> a_bytes)
	{
		std::ofstream file(path_of(a_path), std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
		if (!file.write(reinterpret_cast<const char*>(a_bytes.data()), static_cast<std::streamsize>(a_bytes.size())) || !file.flush()) {
			throw file_error(fmt::format("{}: cannot be written", a_path));
		}
	}

	Library load_library(const std::string& a_path)
	{
		const auto               bytes = read_file(a_path);
		REL::database::istream_t in{ bytes };
		try {
			Library library{ a_path, read_header(in, a_path), 0, bytes.size(), {} };
			library.label_length = in.position() - header_fixed_size;
			check_room(library, bytes.size() - in.position());
			library.entries.resize(library.header.entry_count);
			try {
				REL::database::unpack_entries(in, library.header, library.entries);
			} catch (const std::ios_base::failure&) {
				throw file_error(fmt::format("{}: the file ends before its {} entries", a_path, library.header.entry_count));
			}
			return library;
		} catch (const REL::database::format_error& e) {
			throw file_error(fmt::format("{}: {}", a_path, e.what()));
		}
	}

	std::vector<REL::database::entry_t> sorted_by_id(std::vector<REL::database::entry_t> a_entries)
	{
		std::ranges::stable_sort(a_entries, {}, &REL::database::entry_t::id);
		return a_entries;
	}

	std::vector<REL::database::entry_t> sorted_by_offset(std::vector<REL::database::entry_t> a_entries)
	{
		std::ranges::stable_sort(a_entries, {}, &REL::database::entry_t::offset);
		return a_entries;
	}
}
