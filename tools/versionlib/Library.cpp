#include "Library.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ios>
#include <system_error>

#include "Errors.h"
#include "ReplaceFile.h"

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
				header.read(a_in, REL::database::header_t::either_format);
			} catch (const std::ios_base::failure&) {
				throw file_error(fmt::format("{}: the file ends inside its header", a_path));
			}
			return header;
		}

		// A count beyond the bytes left cannot be met, and is refused before a table of that
		// size is allocated: every entry takes at least its type byte, every slot four bytes.
		void check_room(const Library& a_library, std::uint64_t a_left)
		{
			const auto count = a_library.header.entry_count;
			if (a_library.has_slots() && count > a_left / slot_size) {
				throw file_error(fmt::format("{}: the file ends before its {} slots", a_library.path, count));
			}
			if (count > a_left) {
				throw file_error(fmt::format("{}: the file ends before its {} entries", a_library.path, count));
			}
		}

		std::vector<REL::database::entry_t> read_entries(REL::database::istream_t& a_in, const Library& a_library)
		{
			std::vector<REL::database::entry_t> entries(a_library.header.entry_count);
			try {
				REL::database::unpack_entries(a_in, a_library.header, entries);
			} catch (const std::ios_base::failure&) {
				throw file_error(fmt::format("{}: the file ends before its {} entries", a_library.path, a_library.header.entry_count));
			}
			return entries;
		}

		std::vector<REL::database::entry_t> read_slots(REL::database::istream_t& a_in, const Library& a_library)
		{
			std::vector<std::uint32_t> slots(a_library.header.entry_count);
			REL::database::read_slots(a_in, a_library.header, slots);
			return present_slots(slots);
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
		const auto      path = path_of(a_path);
		std::error_code error;
		// A device or a pipe cannot be replaced by renaming, and must not be.
		if (const auto status = std::filesystem::status(path, error); std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
			throw file_error(fmt::format("{}: not a regular file; encode writes files only", a_path));
		}
		try {
			replace_file(path, a_bytes);
		} catch (const std::system_error& e) {
			throw file_error(fmt::format("{}: {}", a_path, e.what()));
		}
	}

	bool same_file(const std::string& a_first, const std::string& a_second)
	{
		std::error_code error;
		return std::filesystem::equivalent(path_of(a_first), path_of(a_second), error) && !error;
	}

	Library load_library(const std::string& a_path)
	{
		const auto               bytes = read_file(a_path);
		REL::database::istream_t in{ bytes };
		try {
			Library library{ a_path, read_header(in, a_path), 0, bytes.size(), {} };
			check_room(library, bytes.size() - in.position());
			if (library.has_slots()) {
				library.entries = read_slots(in, library);
			} else {
				library.label_length = in.position() - header_fixed_size;
				library.entries = read_entries(in, library);
			}
			return library;
		} catch (const REL::database::format_error& e) {
			throw file_error(fmt::format("{}: {}", a_path, e.what()));
		}
	}

	std::vector<REL::database::entry_t> present_slots(std::span<const std::uint32_t> a_slots)
	{
		std::vector<REL::database::entry_t> present;
		for (std::size_t id = 0; id < a_slots.size(); ++id) {
			if (a_slots[id] != 0) {
				present.push_back({ id, a_slots[id] });
			}
		}
		return present;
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
