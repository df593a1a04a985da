#include "Library.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ios>
#include <memory>
#include <new>
#include <optional>
#include <system_error>

#include "Errors.h"
#include "PeImage.h"
#include "ReplaceFile.h"
#include "Text.h"

namespace versionlib
{
	namespace
	{
		// Arguments arrive as UTF-8 on every platform.
		std::filesystem::path path_of(const std::string& a_path)
		{
			return std::filesystem::path(std::u8string(a_path.begin(), a_path.end()));
		}

		// What a path names when it is not a regular file, for a refusal that says so: a
		// pipe or a device has no size to check a header against, and may never end.
		std::optional<std::string_view> other_kind(std::filesystem::file_type a_type)
		{
			switch (a_type) {
			case std::filesystem::file_type::directory:
				return "a folder";
			case std::filesystem::file_type::fifo:
				return "a pipe";
			case std::filesystem::file_type::character:
			case std::filesystem::file_type::block:
				return "a device";
			case std::filesystem::file_type::socket:
				return "a socket";
			default:
				return std::nullopt;
			}
		}

		// The system's reason for the last failed call of the C library.
		std::string system_reason()
		{
			return std::generic_category().message(errno);
		}

		// A regular file open for reading, with its size; every failure names the file and
		// the system's reason.
		class InputFile
		{
		public:
			explicit InputFile(const std::string& a_path) :
				_path(a_path)
			{
				const auto      path = path_of(a_path);
				std::error_code error;
				const auto      status = std::filesystem::status(path, error);
				if (error) {
					throw file_error(fmt::format("{}: {}", a_path, error.message()));
				}
				if (const auto kind = other_kind(status.type())) {
					throw file_error(fmt::format("{}: {}, not a regular file; versionlib reads regular files only", a_path, *kind));
				}
				errno = 0;
				_file.open(path, std::ios_base::in | std::ios_base::binary);
				if (!_file) {
					throw file_error(fmt::format("{}: cannot be opened: {}", a_path, system_reason()));
				}
				_size = std::filesystem::file_size(path, error);
				if (error) {
					throw file_error(fmt::format("{}: {}", a_path, error.message()));
				}
			}

			[[nodiscard]] std::uint64_t size() const noexcept { return _size; }

			// The first a_count bytes, which the file must have.
			[[nodiscard]] std::vector<std::byte> read_start(std::uint64_t a_count)
			{
				std::vector<std::byte> bytes;
				try {
					bytes.resize(static_cast<std::size_t>(a_count));
				} catch (const std::bad_alloc&) {
					throw file_error(fmt::format("{}: not enough memory to read its {} bytes", _path, a_count));
				}
				rewind();
				errno = 0;
				if (!_file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
					throw file_error(fmt::format("{}: cannot be read: {}", _path, errno != 0 ? system_reason() : "it ends early"));
				}
				return bytes;
			}

			void rewind()
			{
				_file.clear();
				_file.seekg(0);
			}

			// Reads through the file's buffer from where it stands.
			std::size_t read(std::byte* a_into, std::size_t a_size)
			{
				_file.read(reinterpret_cast<char*>(a_into), static_cast<std::streamsize>(a_size));
				if (_file.bad()) {
					throw file_error(fmt::format("{}: cannot be read: {}", _path, system_reason()));
				}
				return static_cast<std::size_t>(_file.gcount());
			}

		private:
			std::string   _path;
			std::ifstream _file;
			std::uint64_t _size{ 0 };
		};

		// The shared reader's view of an open file, for a header read before the rest.
		class InputSource final : public REL::database::istream_t::source_t
		{
		public:
			explicit InputSource(InputFile& a_file) noexcept :
				_file(a_file)
			{}

			std::size_t read(std::byte* a_into, std::size_t a_size) override { return _file.read(a_into, a_size); }

		private:
			InputFile& _file;
		};

		// Symbolic links are followed to the file they lead to, so that the link stays a link
		// and its target gets the new content; a dangling link leads to where it points.
		constexpr int most_links = 40;

		std::filesystem::path link_target(std::filesystem::path a_path, const std::string& a_shown)
		{
			for (int link = 0; link < most_links; ++link) {
				std::error_code error;
				if (!std::filesystem::is_symlink(std::filesystem::symlink_status(a_path, error))) {
					return a_path;
				}
				auto target = std::filesystem::read_symlink(a_path, error);
				if (error) {
					throw file_error(fmt::format("{}: {}", a_shown, error.message()));
				}
				a_path = target.is_absolute() ? target : a_path.parent_path() / target;
			}
			throw file_error(fmt::format("{}: more than {} symbolic links in a row", a_shown, most_links));
		}

		// How many bytes from the start a reader of the library can need: the header and
		// what its count can take at most. A header that the reader refuses needs only the
		// bytes read so far (and a whole format-5 header, so that its refusal reads as it
		// would on the whole file).
		std::uint64_t library_extent(InputFile& a_file)
		{
			a_file.rewind();
			REL::database::istream_t in{ std::make_unique<InputSource>(a_file) };
			REL::database::header_t  header;
			try {
				header.read(in, REL::database::header_t::either_format);
			} catch (const std::exception&) {
				return std::max<std::uint64_t>(in.position(), REL::database::header_t::format_5_size);
			}
			const auto per_entry = header.format == REL::database::format_5 ? slot_size : widest_entry;
			return in.position() + std::uint64_t{ header.entry_count } * per_entry;
		}

		// More than the headers of any real image take.
		constexpr std::uint64_t image_headers_extent = 4096;

		// A DLL or an executable given in place of an address library is named as what it
		// is, with the command that reads it, rather than as a format number made of "MZ".
		void refuse_image(InputFile& a_file, const std::string& a_path)
		{
			const auto kind = peimage::image_kind_of(a_file.read_start(std::min(a_file.size(), image_headers_extent)));
			if (!kind) {
				return;
			}
			switch (*kind) {
			case peimage::image_kind::dll:
				throw file_error(fmt::format("{}: a DLL, not an address library; versionlib plugin reads a plug-in DLL's record", a_path));
			case peimage::image_kind::executable:
				throw file_error(fmt::format("{}: an executable, not an address library; verify takes the game's executable with --exe, beside its library file", a_path));
			case peimage::image_kind::unreadable:
				throw file_error(fmt::format("{}: a Windows program file (it starts with \"MZ\"), not an address library", a_path));
			}
		}

		REL::database::header_t read_header(REL::database::istream_t& a_in, const std::string& a_path)
		{
			REL::database::header_t header;
			try {
				header.read(a_in, REL::database::header_t::either_format);
			} catch (const REL::database::read_error&) {
				throw file_error(fmt::format("{}: the file ends inside its header", a_path));
			}
			return header;
		}

		// Where the label's bytes start: format 2 after the version and its length, format 5
		// in its field after the version.
		constexpr std::size_t format_2_label_at = 24;
		constexpr std::size_t format_5_label_at = 0x14;

		std::string whole_label(std::span<const std::byte> a_bytes, const Library& a_library)
		{
			const auto             field = a_library.has_slots() ? a_bytes.subspan(format_5_label_at, REL::database::header_t::format_5_label_size) : a_bytes.subspan(format_2_label_at, static_cast<std::size_t>(a_library.label_length));
			const std::string_view text{ reinterpret_cast<const char*>(field.data()), field.size() };
			return std::string{ a_library.has_slots() ? text.substr(0, text.find_last_not_of('\0') + 1) : text };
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

		// A table sized by the header's count, which check_room has held against the file.
		template <class Element>
		std::vector<Element> table_for(const Library& a_library, std::string_view a_what)
		{
			try {
				return std::vector<Element>(a_library.header.entry_count);
			} catch (const std::bad_alloc&) {
				throw file_error(fmt::format("{}: not enough memory for the table of its {} {}", a_library.path, a_library.header.entry_count, a_what));
			}
		}

		std::vector<REL::database::entry_t> read_entries(REL::database::istream_t& a_in, const Library& a_library)
		{
			auto entries = table_for<REL::database::entry_t>(a_library, "entries");
			try {
				REL::database::unpack_entries(a_in, a_library.header, entries);
			} catch (const REL::database::read_error&) {
				throw file_error(fmt::format("{}: the file ends before its {} entries", a_library.path, a_library.header.entry_count));
			}
			return entries;
		}

		std::vector<REL::database::entry_t> read_slots(REL::database::istream_t& a_in, const Library& a_library)
		{
			auto slots = table_for<std::uint32_t>(a_library, "slots");
			REL::database::read_slots(a_in, a_library.header, slots);
			return present_slots(slots);
		}
	}

	std::vector<std::byte> read_file(const std::string& a_path)
	{
		InputFile file{ a_path };
		return file.read_start(file.size());
	}

	LibraryBytes read_library_bytes(const std::string& a_path)
	{
		InputFile file{ a_path };
		refuse_image(file, a_path);
		const auto needed = library_extent(file);
		return { file.read_start(std::min(needed, file.size())), file.size() };
	}

	void write_file(const std::string& a_path, std::span<const std::byte> a_bytes)
	{
		const auto      path = link_target(path_of(a_path), a_path);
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
		const auto               file = read_library_bytes(a_path);
		const auto&              bytes = file.bytes;
		REL::database::istream_t in{ bytes };
		try {
			Library library{ a_path, read_header(in, a_path), 0, {}, file.file_size, {} };
			if (!library.has_slots()) {
				library.label_length = in.position() - header_fixed_size;
			}
			library.label = whole_label(bytes, library);
			check_room(library, file.file_size - in.position());
			library.entries = library.has_slots() ? read_slots(in, library) : read_entries(in, library);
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
		std::ranges::stable_sort(a_entries, {}, [](const REL::database::entry_t& a_entry) { return from_base(a_entry.offset); });
		return a_entries;
	}
}
