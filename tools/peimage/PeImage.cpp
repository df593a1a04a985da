// A small reader of PE image files: the optional header, the section table to map RVAs to file
// positions, the resource tree down to one resource (the version resource, a named one), and the export table.
#include "PeImage.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "REL/PeLayout.h"
#include "support/EscapedText.h"

namespace peimage
{
	namespace
	{
		using namespace REL::pe_names;

		constexpr std::uint32_t rt_version = 16;
		constexpr std::uint32_t subdirectory_bit = 0x80000000;
		constexpr std::uint32_t named_entry_bit = 0x80000000;
		constexpr std::size_t   resource_directory_header_size = 16;
		constexpr std::size_t   resource_entry_size = 8;
		constexpr std::size_t   resource_levels = 3;  // type, name, language

		constexpr std::size_t         version_block_header_size = 6;  // length, value length, type
		constexpr std::uint16_t       text_value_type = 1;
		constexpr std::u16string_view version_info_key = u"VS_VERSION_INFO";
		constexpr std::u16string_view string_file_info_key = u"StringFileInfo";
		constexpr std::u16string_view string_table_key = u"040904B0";
		constexpr std::u16string_view product_version_key = u"ProductVersion";

		// Bounds-checked little-endian reads; a read outside the bytes means a broken image.
		class Bytes
		{
		public:
			explicit Bytes(std::span<const std::byte> a_bytes) noexcept :
				_bytes(a_bytes)
			{}

			[[nodiscard]] std::uint16_t u16(std::uint64_t a_at) const { return static_cast<std::uint16_t>(value(a_at, 2)); }
			[[nodiscard]] std::uint32_t u32(std::uint64_t a_at) const { return static_cast<std::uint32_t>(value(a_at, 4)); }
			[[nodiscard]] std::byte     byte(std::uint64_t a_at) const { return static_cast<std::byte>(value(a_at, 1)); }
			[[nodiscard]] std::size_t   size() const noexcept { return _bytes.size(); }

			[[nodiscard]] std::span<const std::byte> span() const noexcept { return _bytes; }

			[[nodiscard]] Bytes sub(std::uint64_t a_at, std::uint64_t a_size) const
			{
				require(a_at, a_size);
				return Bytes{ _bytes.subspan(static_cast<std::size_t>(a_at), static_cast<std::size_t>(a_size)) };
			}

		private:
			void require(std::uint64_t a_at, std::uint64_t a_size) const
			{
				if (a_at > _bytes.size() || a_size > _bytes.size() - a_at) {
					throw pe_error("a header points past the end of the file");
				}
			}

			[[nodiscard]] std::uint64_t value(std::uint64_t a_at, std::size_t a_width) const
			{
				require(a_at, a_width);
				std::uint64_t result = 0;
				for (std::size_t i = 0; i < a_width; ++i) {
					result |= static_cast<std::uint64_t>(_bytes[static_cast<std::size_t>(a_at) + i]) << (8 * i);
				}
				return result;
			}

			std::span<const std::byte> _bytes;
		};

		// An export directory: counts, then the RVAs of its address, name and ordinal tables.
		constexpr std::size_t export_function_count_at = 20;
		constexpr std::size_t export_name_count_at = 24;
		constexpr std::size_t export_functions_at = 28;
		constexpr std::size_t export_names_at = 32;
		constexpr std::size_t export_ordinals_at = 36;
		constexpr std::size_t max_forwarder_length = 256;  // longer than any module and export name

		struct Headers
		{
			std::uint16_t machine{ 0 };
			std::uint16_t characteristics{ 0 };
			std::uint16_t magic{ 0 };
			std::uint32_t size_of_image{ 0 };
			std::uint32_t export_rva{ 0 };
			std::uint32_t export_size{ 0 };
			std::uint32_t resource_rva{ 0 };
			std::uint64_t sections_at{ 0 };
			std::uint16_t section_count{ 0 };
		};

		// Where the data directories start and how many there are, by optional-header kind.
		struct DirectoryLayout
		{
			std::size_t count_at;
			std::size_t first_at;
		};

		DirectoryLayout directory_layout(std::uint16_t a_magic)
		{
			switch (a_magic) {
			case optional_header::pe32_plus_magic:
				return { optional_header::directory_count_pe32_plus, optional_header::directories_pe32_plus };
			case optional_header::pe32_magic:
				return { optional_header::directory_count_pe32, optional_header::directories_pe32 };
			default:
				throw pe_error("the optional header is neither PE32 nor PE32+");
			}
		}

		Headers read_headers(const Bytes& a_image)
		{
			if (a_image.u16(0) != pe::dos_magic) {
				throw pe_error("no MZ header");
			}
			const std::uint64_t nt = a_image.u32(pe::new_header_offset_field);
			if (a_image.u32(nt) != pe::nt_signature) {
				throw pe_error("no PE signature");
			}
			const auto file = nt + pe::signature_size;
			const auto optional = file + file_header::size;
			Headers    headers;
			headers.magic = a_image.u16(optional + optional_header::magic);
			const auto layout = directory_layout(headers.magic);
			const auto directories = a_image.u32(optional + layout.count_at);
			const auto directory_field = [&](std::size_t a_index, std::size_t a_field) {
				return directories > a_index ? a_image.u32(optional + layout.first_at + a_index * data_directory::size + a_field) : 0;
			};
			headers.machine = a_image.u16(file + file_header::machine);
			headers.characteristics = a_image.u16(file + file_header::characteristics);
			headers.size_of_image = a_image.u32(optional + optional_header::size_of_image);
			headers.export_rva = directory_field(data_directory::export_index, data_directory::rva);
			headers.export_size = directory_field(data_directory::export_index, data_directory::extent);
			headers.resource_rva = directory_field(data_directory::resource_index, data_directory::rva);
			headers.sections_at = optional + a_image.u16(file + file_header::optional_header_size);
			headers.section_count = a_image.u16(file + file_header::section_count);
			return headers;
		}

		// One entry of the section table: where the section lies in the image and in the file.
		struct Section
		{
			std::uint64_t virtual_address{ 0 };
			std::uint64_t extent{ 0 };  // the larger of its virtual and raw sizes
			std::uint64_t raw_size{ 0 };
			std::uint64_t raw_at{ 0 };

			[[nodiscard]] bool holds(std::uint64_t a_rva) const noexcept { return a_rva >= virtual_address && a_rva - virtual_address < extent; }
		};

		// The section table, read once and ordered by address, so that each RVA costs a
		// binary search: a reader that scanned it for every byte would take hours on a
		// small hostile file. Sections that overlap are refused, as the loader refuses them.
		class Sections
		{
		public:
			Sections(const Bytes& a_image, const Headers& a_headers)
			{
				const auto table = a_image.sub(a_headers.sections_at, std::uint64_t{ a_headers.section_count } * section_header::size);
				for (std::uint16_t i = 0; i < a_headers.section_count; ++i) {
					const auto          header = std::uint64_t{ i } * section_header::size;
					const std::uint64_t raw_size = table.u32(header + section_header::raw_size);
					_sections.push_back({ table.u32(header + section_header::virtual_address), std::max<std::uint64_t>(table.u32(header + section_header::virtual_size), raw_size), raw_size,
						table.u32(header + section_header::raw_at) });
				}
				std::ranges::sort(_sections, {}, &Section::virtual_address);
				const auto overlap = std::ranges::adjacent_find(_sections, [](const Section& a_first, const Section& a_next) { return a_first.holds(a_next.virtual_address); });
				if (overlap != _sections.end()) {
					throw pe_error(fmt::format("two sections overlap at RVA 0x{:X}", std::next(overlap)->virtual_address));
				}
			}

			// The section that holds the RVA, if any.
			[[nodiscard]] const Section* find(std::uint64_t a_rva) const
			{
				const auto after = std::ranges::upper_bound(_sections, a_rva, {}, &Section::virtual_address);
				if (after == _sections.begin() || !std::prev(after)->holds(a_rva)) {
					return nullptr;
				}
				return &*std::prev(after);
			}

		private:
			std::vector<Section> _sections;
		};

		// The file position of an RVA, through the section that holds it.
		std::optional<std::uint64_t> file_position(const Sections& a_sections, std::uint32_t a_rva)
		{
			const auto section = a_sections.find(a_rva);
			if (!section) {
				return std::nullopt;
			}
			return section->raw_at + (a_rva - section->virtual_address);
		}

		char16_t upper(char16_t a_unit) noexcept
		{
			return a_unit >= u'a' && a_unit <= u'z' ? static_cast<char16_t>(a_unit - u'a' + u'A') : a_unit;
		}

		// Keys compare without regard to ASCII case, as the platform's query does.
		bool same_key(std::u16string_view a_left, std::u16string_view a_right)
		{
			return std::ranges::equal(a_left, a_right, {}, upper, upper);
		}

		// What an entry of a resource directory is looked up by: an ID, a name, or nothing (any
		// entry, the first).
		using ResourceKey = std::variant<std::monostate, std::uint32_t, std::u16string_view>;

		// Whether a directory entry's name field (an ID, or with its top bit the position of a
		// counted UTF-16 name in the resource section) matches the key. Names compare without
		// regard to ASCII case, as the loader's search does.
		bool entry_matches(const Bytes& a_resources, std::uint32_t a_name, const ResourceKey& a_key)
		{
			if (const auto id = std::get_if<std::uint32_t>(&a_key)) {
				return (a_name & named_entry_bit) == 0 && a_name == *id;
			}
			if (const auto name = std::get_if<std::u16string_view>(&a_key)) {
				if ((a_name & named_entry_bit) == 0) {
					return false;
				}
				// The length first: a directory of many long names costs no more than one of short ones.
				const auto at = std::uint64_t{ a_name & ~named_entry_bit };
				if (a_resources.u16(at) != name->size()) {
					return false;
				}
				std::u16string text;
				for (std::uint64_t i = 0; i < name->size(); ++i) {
					text.push_back(static_cast<char16_t>(a_resources.u16(at + 2 + 2 * i)));
				}
				return same_key(text, *name);
			}
			return true;
		}

		// The target of the first entry of a resource directory that matches the key,
		// relative to the resource section.
		std::optional<std::uint32_t> find_resource_entry(const Bytes& a_resources, std::uint32_t a_directory, const ResourceKey& a_key)
		{
			const std::uint64_t count = std::uint64_t{ a_resources.u16(a_directory + 12) } + a_resources.u16(a_directory + 14);
			const auto          entries = a_resources.sub(a_directory + resource_directory_header_size, count * resource_entry_size);
			for (std::uint64_t i = 0; i < count; ++i) {
				const auto entry = i * resource_entry_size;
				if (entry_matches(a_resources, entries.u32(entry), a_key)) {
					return entries.u32(entry + 4);
				}
			}
			return std::nullopt;
		}

		// A resource's bytes: its type, its name (the first one when none is given), its
		// first language.
		std::optional<Bytes> find_resource(const Bytes& a_image, const Headers& a_headers, std::uint32_t a_type, const ResourceKey& a_name)
		{
			const Sections sections{ a_image, a_headers };
			const auto     start = file_position(sections, a_headers.resource_rva);
			if (a_headers.resource_rva == 0 || !start) {
				return std::nullopt;
			}
			const auto resources = a_image.sub(*start, a_image.size() - *start);

			const std::array<ResourceKey, resource_levels> keys{ a_type, a_name, std::monostate{} };
			std::uint32_t                                  target = subdirectory_bit;
			for (const auto& key : keys) {
				if ((target & subdirectory_bit) == 0) {
					throw pe_error("the resource tree is shallower than type, name and language");
				}
				const auto next = find_resource_entry(resources, target & ~subdirectory_bit, key);
				if (!next) {
					return std::nullopt;
				}
				target = *next;
			}
			if ((target & subdirectory_bit) != 0) {
				throw pe_error("the resource tree is deeper than type, name and language");
			}
			const auto rva = resources.u32(target);
			const auto size = resources.u32(target + 4);
			const auto data = file_position(sections, rva);
			if (!data) {
				throw pe_error(fmt::format("the resource's data, at RVA 0x{:X}, lies outside every section", rva));
			}
			if (*data > a_image.size() || size > a_image.size() - *data) {
				throw pe_error(fmt::format("the resource's {} bytes at file position 0x{:X} run past the end of the file ({} bytes)", size, *data, a_image.size()));
			}
			return a_image.sub(*data, size);
		}

		// The version resource: type RT_VERSION, its first name.
		std::optional<Bytes> version_resource(const Bytes& a_image, const Headers& a_headers)
		{
			return find_resource(a_image, a_headers, rt_version, std::monostate{});
		}

		std::uint64_t align4(std::uint64_t a_at) noexcept
		{
			return (a_at + 3) & ~std::uint64_t{ 3 };
		}

		// UTF-16 text from a_at up to its terminator or the end of the bytes; a_at moves past it.
		std::u16string read_text(const Bytes& a_bytes, std::uint64_t& a_at)
		{
			std::u16string text;
			while (a_at + 2 <= a_bytes.size()) {
				const auto unit = static_cast<char16_t>(a_bytes.u16(a_at));
				a_at += 2;
				if (unit == u'\0') {
					break;
				}
				text.push_back(unit);
			}
			return text;
		}

		// One node of the version tree: a key, a value and child nodes, each part 4-aligned.
		struct VersionBlock
		{
			std::u16string key;
			Bytes          value;
			Bytes          children;
		};

		VersionBlock read_block(const Bytes& a_block)
		{
			const auto    value_length = a_block.u16(2);
			const auto    type = a_block.u16(4);
			std::uint64_t at = version_block_header_size;
			auto          key = read_text(a_block, at);
			const auto    value_at = std::min<std::uint64_t>(align4(at), a_block.size());
			const auto    value_size = std::min<std::uint64_t>(type == text_value_type ? value_length * std::uint64_t{ 2 } : value_length, a_block.size() - value_at);
			const auto    children_at = std::min<std::uint64_t>(align4(value_at + value_size), a_block.size());
			return { std::move(key), a_block.sub(value_at, value_size), a_block.sub(children_at, a_block.size() - children_at) };
		}

		// The child blocks follow one another, each as long as its first word says.
		std::optional<VersionBlock> find_child(const Bytes& a_children, std::u16string_view a_key)
		{
			std::uint64_t at = 0;
			while (at + version_block_header_size <= a_children.size()) {
				const auto length = a_children.u16(at);
				if (length < version_block_header_size) {
					break;
				}
				auto block = read_block(a_children.sub(at, std::min<std::uint64_t>(length, a_children.size() - at)));
				if (same_key(block.key, a_key)) {
					return block;
				}
				at = align4(at + length);
			}
			return std::nullopt;
		}

		std::optional<std::u16string> product_version(const Bytes& a_resource)
		{
			const auto root = read_block(a_resource.sub(0, std::min<std::uint64_t>(a_resource.u16(0), a_resource.size())));
			if (!same_key(root.key, version_info_key)) {
				throw pe_error("the version resource does not start with VS_VERSION_INFO");
			}
			const auto strings = find_child(root.children, string_file_info_key);
			const auto table = strings ? find_child(strings->children, string_table_key) : std::nullopt;
			const auto value = table ? find_child(table->children, product_version_key) : std::nullopt;
			if (!value) {
				return std::nullopt;
			}
			std::uint64_t at = 0;
			return read_text(value->value, at);
		}

		// The image as the loader maps it, read by RVA: each section's raw data from the file,
		// zero from its end to the section's virtual end.
		class MappedImage
		{
		public:
			MappedImage(const Bytes& a_file, const Headers& a_headers) :
				_file(a_file),
				_sections(a_file, a_headers)
			{}

			[[nodiscard]] std::byte byte(std::uint64_t a_rva, std::string_view a_what) const
			{
				const auto& section = section_of(a_rva, a_what);
				const auto  offset = a_rva - section.virtual_address;
				if (offset >= section.raw_size) {
					return std::byte{ 0 };
				}
				const auto at = section.raw_at + offset;
				if (at >= _file.size()) {
					throw pe_error(fmt::format("{} is cut short by the end of the file", a_what));
				}
				return _file.byte(at);
			}

			// The file's bytes of a table of a_count elements of a_width bytes at a_rva, which
			// must lie in one section's raw data: a count is believed only as far as the file
			// can hold it.
			[[nodiscard]] Bytes table(std::uint64_t a_rva, std::uint64_t a_count, std::size_t a_width, std::string_view a_what) const
			{
				if (a_count == 0) {
					return Bytes{ {} };
				}
				const auto& section = section_of(a_rva, a_what);
				const auto  offset = a_rva - section.virtual_address;
				const auto  size = a_count * a_width;
				if (offset > section.raw_size || size > section.raw_size - offset) {
					throw pe_error(fmt::format("{}, {} entries at RVA 0x{:X}, does not fit in its section's {} bytes in the file", a_what, a_count, a_rva, section.raw_size));
				}
				if (section.raw_at + offset + size > _file.size()) {
					throw pe_error(fmt::format("{} is cut short by the end of the file", a_what));
				}
				return _file.sub(section.raw_at + offset, size);
			}

			[[nodiscard]] std::uint32_t u32(std::uint64_t a_rva, std::string_view a_what) const { return static_cast<std::uint32_t>(value(a_rva, 4, a_what)); }
			[[nodiscard]] std::uint16_t u16(std::uint64_t a_rva, std::string_view a_what) const { return static_cast<std::uint16_t>(value(a_rva, 2, a_what)); }

			[[nodiscard]] std::vector<std::byte> bytes(std::uint64_t a_rva, std::size_t a_size, std::string_view a_what) const
			{
				std::vector<std::byte> out;
				out.reserve(a_size);
				for (std::size_t i = 0; i < a_size; ++i) {
					out.push_back(byte(a_rva + i, a_what));
				}
				return out;
			}

			// Whether the zero-terminated text at a_rva is a_text.
			[[nodiscard]] bool holds_text(std::uint64_t a_rva, std::string_view a_text, std::string_view a_what) const
			{
				for (std::size_t i = 0; i < a_text.size(); ++i) {
					if (byte(a_rva + i, a_what) != static_cast<std::byte>(a_text[i])) {
						return false;
					}
				}
				return byte(a_rva + a_text.size(), a_what) == std::byte{ 0 };
			}

		private:
			[[nodiscard]] const Section& section_of(std::uint64_t a_rva, std::string_view a_what) const
			{
				const auto section = _sections.find(a_rva);
				if (!section) {
					throw pe_error(fmt::format("{} lies outside every section", a_what));
				}
				return *section;
			}

			[[nodiscard]] std::uint64_t value(std::uint64_t a_rva, std::size_t a_width, std::string_view a_what) const
			{
				std::uint64_t result = 0;
				for (std::size_t i = 0; i < a_width; ++i) {
					result |= static_cast<std::uint64_t>(byte(a_rva + i, a_what)) << (8 * i);
				}
				return result;
			}

			const Bytes& _file;
			Sections     _sections;
		};

		void require_64_bit_dll(const Headers& a_headers)
		{
			if (a_headers.machine != file_header::amd64_machine || a_headers.magic != optional_header::pe32_plus_magic) {
				throw pe_error(fmt::format("not a 64-bit image (machine 0x{:04X})", a_headers.machine));
			}
			if ((a_headers.characteristics & file_header::dll_characteristic) == 0) {
				throw pe_error("not a DLL");
			}
		}

		// The RVA that the export table gives the name, through its name and ordinal tables,
		// each of which must lie in the file before the names are searched.
		std::optional<std::uint32_t> export_rva(const MappedImage& a_image, const Headers& a_headers, std::string_view a_name)
		{
			constexpr std::string_view table = "the export table";
			if (a_headers.export_rva == 0) {
				return std::nullopt;
			}
			const std::uint64_t directory = a_headers.export_rva;
			const auto          function_count = a_image.u32(directory + export_function_count_at, table);
			const auto          name_count = a_image.u32(directory + export_name_count_at, table);
			const auto          functions = a_image.table(a_image.u32(directory + export_functions_at, table), function_count, 4, "the export table's addresses");
			const auto          names = a_image.table(a_image.u32(directory + export_names_at, table), name_count, 4, "the export table's names");
			const auto          ordinals = a_image.table(a_image.u32(directory + export_ordinals_at, table), name_count, 2, "the export table's ordinals");
			for (std::uint64_t i = 0; i < name_count; ++i) {
				if (a_image.holds_text(names.u32(4 * i), a_name, table)) {
					const auto ordinal = ordinals.u16(2 * i);
					if (ordinal >= function_count) {
						throw pe_error(fmt::format("the export table gives {} an ordinal past its addresses", a_name));
					}
					return functions.u32(std::uint64_t{ 4 } * ordinal);
				}
			}
			return std::nullopt;
		}

		// An export whose address lies inside the export directory names another module's
		// export instead ("MODULE.NAME"), which the loader follows.
		void refuse_forwarded(const MappedImage& a_image, const Headers& a_headers, std::uint32_t a_rva, std::string_view a_name)
		{
			if (a_rva < a_headers.export_rva || a_rva - a_headers.export_rva >= a_headers.export_size) {
				return;
			}
			std::string target;
			for (auto at = a_rva; target.size() < max_forwarder_length; ++at) {
				const auto c = static_cast<char>(a_image.byte(at, a_name));
				if (c == '\0') {
					break;
				}
				target += c;
			}
			throw pe_error(fmt::format("{} is forwarded to \"{}\": the record is in that module, which the loader reads it from", a_name, support::escaped(target)));
		}
	}

	PeFacts read_pe_facts(std::span<const std::byte> a_image)
	{
		const Bytes image{ a_image };
		const auto  headers = read_headers(image);
		PeFacts     facts{ headers.size_of_image, std::nullopt };
		if (const auto resource = version_resource(image, headers)) {
			facts.product_version = product_version(*resource);
		}
		return facts;
	}

	std::optional<std::span<const std::byte>> read_resource(std::span<const std::byte> a_image, std::uint32_t a_type, std::u16string_view a_name)
	{
		const Bytes image{ a_image };
		const auto  resource = find_resource(image, read_headers(image), a_type, a_name);
		if (!resource) {
			return std::nullopt;
		}
		return resource->span();
	}

	std::optional<image_kind> image_kind_of(std::span<const std::byte> a_start)
	{
		const Bytes start{ a_start };
		if (start.size() < sizeof(pe::dos_magic) || start.u16(0) != pe::dos_magic) {
			return std::nullopt;
		}
		try {
			const auto headers = read_headers(start);
			return (headers.characteristics & file_header::dll_characteristic) != 0 ? image_kind::dll : image_kind::executable;
		} catch (const pe_error&) {
			return image_kind::unreadable;
		}
	}

	std::optional<std::vector<std::byte>> read_dll_export(std::span<const std::byte> a_image, std::string_view a_name, std::size_t a_size)
	{
		const Bytes image{ a_image };
		const auto  headers = read_headers(image);
		require_64_bit_dll(headers);
		const MappedImage mapped{ image, headers };
		const auto        rva = export_rva(mapped, headers, a_name);
		if (!rva) {
			return std::nullopt;
		}
		refuse_forwarded(mapped, headers, *rva, a_name);
		return mapped.bytes(*rva, a_size, a_name);
	}
}
