/*
 * Checks how module descriptors are read from PE headers, and how module paths, versions and
 * loaded modules are found. Most descriptor tests build a SyntheticImage, one page of headers with
 * chosen sections, and compare the segments that REL::Module reports with the section rows. The
 * other tests use the test program itself, or real DLLs that they load and free. The null base
 * ends the process, so it runs in a child.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "Child.h"
#include "REL/Module.h"
#include "REL/PeLayout.h"
#include "support/OwnImage.h"

namespace
{
	using REL::SegmentKind;

	using namespace REL::pe_names;

	constexpr std::uint32_t execute = section_header::execute_characteristic;
	constexpr std::uint32_t write = section_header::write_characteristic;
	constexpr std::uint32_t read = 0x40000000;

	// One row of the section table. The other fields of a section header stay 0, as VirtualAlloc
	// hands out zeroed pages.
	struct Section
	{
		const char*   name;
		std::uint32_t characteristics;
		std::uint32_t virtual_address;
		std::uint32_t virtual_size;
	};

	// A PE32+ header page as the loader would have mapped it: DOS header, NT headers
	// and the section table, nothing behind them.
	class SyntheticImage
	{
	public:
		// The headers follow one another from here: with the PE format's 4-byte signature and
		// 20-byte file header, the optional header starts at 0x98 and the section table at 0x188.
		static constexpr std::uint32_t nt_offset = 0x80;
		static constexpr std::uint32_t file = nt_offset + pe::signature_size;
		static constexpr std::uint32_t optional = file + file_header::size;
		// The size of a PE32+ optional header with its 16 data directories. The section table is
		// found by this field, so it must match the place where the constructor writes the rows.
		static constexpr std::uint16_t optional_size = 240;
		static constexpr std::uint32_t page = 0x1000;

		// A declared count of 0 stands for the true number of rows; another value lets the header
		// claim more sections than it has. The whole page counts as headers unless a smaller size
		// is given.
		explicit SyntheticImage(const std::vector<Section>& a_sections, std::uint16_t a_declared_count = 0, std::uint32_t a_headers_size = page) :
			_bytes(static_cast<std::byte*>(::VirtualAlloc(nullptr, page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)))
		{
			put<std::int32_t>(pe::new_header_offset_field, nt_offset);
			put<std::uint32_t>(nt_offset, pe::nt_signature);
			put<std::uint16_t>(file + file_header::section_count, a_declared_count ? a_declared_count : static_cast<std::uint16_t>(a_sections.size()));
			put<std::uint16_t>(file + file_header::optional_header_size, optional_size);
			put<std::uint16_t>(optional + optional_header::magic, optional_header::pe32_plus_magic);
			put<std::uint32_t>(optional + optional_header::size_of_image, 0x100000);
			put<std::uint32_t>(optional + optional_header::size_of_headers, a_headers_size);

			auto header = section_table_offset();
			for (const auto& section : a_sections) {
				// The name field has no room for a terminator when the name fills it: ".textbss"
				// takes all 8 bytes. A shorter name is ended by the zeroes already in the page.
				std::memcpy(_bytes + header + section_header::name, section.name, std::min(std::strlen(section.name), section_header::name_size));
				put<std::uint32_t>(header + section_header::virtual_size, section.virtual_size);
				put<std::uint32_t>(header + section_header::virtual_address, section.virtual_address);
				put<std::uint32_t>(header + section_header::characteristics, section.characteristics);
				header += section_header::size;
			}
		}

		// Descriptors live for the whole process, so an image is never given back.
		[[nodiscard]] std::uint64_t      base() const { return reinterpret_cast<std::uint64_t>(_bytes); }
		[[nodiscard]] const REL::Module& module() const { return REL::Module::for_handle(_bytes); }

		static std::uint32_t section_table_offset() { return optional + optional_size; }

	private:
		template <class T>
		void put(std::uint32_t a_offset, T a_value)
		{
			// Copying bytes asks nothing of the alignment of the field's offset.
			std::memcpy(_bytes + a_offset, &a_value, sizeof(T));
		}

		std::byte* _bytes;
	};

	// a_address is relative to the module base, as in the section table, while the segment holds
	// an absolute address.
	void expect_segment(const REL::Module& a_module, SegmentKind a_kind, std::uint32_t a_address, std::uint32_t a_size)
	{
		const auto& segment = a_module.segment(a_kind);
		EXPECT_EQ(segment.module_base, a_module.base());
		EXPECT_EQ(segment.address, a_module.base() + a_address);
		EXPECT_EQ(segment.size, a_size);
	}

	// An absent segment has a module base of 0 as well, which sets it apart from a section found
	// at the start of the module.
	void expect_empty(const REL::Module& a_module, SegmentKind a_kind)
	{
		const auto& segment = a_module.segment(a_kind);
		EXPECT_EQ(segment.module_base, 0u);
		EXPECT_EQ(segment.address, 0u);
		EXPECT_EQ(segment.size, 0u);
	}

	// Text is told apart by its characteristics: the executable .textbss becomes text_exec, while
	// the .text that can be written but not executed becomes text_write. Sizes and addresses
	// differ in every row, so a mix-up of two segments shows.
	TEST(ModuleDescriptor, NamesSegmentsBySectionNameAndCharacteristics)
	{
		const SyntheticImage image{ {
			{ ".textbss", execute | read, 0x1000, 0x10 },
			{ ".rdata", read, 0x2000, 0x20 },
			{ ".data", read | write, 0x3000, 0x30 },
			{ ".pdata", read, 0x4000, 0x40 },
			{ ".tls", read | write, 0x5000, 0x50 },
			{ ".idata", read, 0x6000, 0x60 },
			{ ".gfids", read, 0x7000, 0x70 },
			{ ".text", write, 0x8000, 0x80 },
		} };
		const auto&          module = image.module();
		EXPECT_EQ(module.base(), image.base());
		expect_segment(module, SegmentKind::text_exec, 0x1000, 0x10);
		expect_segment(module, SegmentKind::read_only_data, 0x2000, 0x20);
		expect_segment(module, SegmentKind::data, 0x3000, 0x30);
		expect_segment(module, SegmentKind::exception_data, 0x4000, 0x40);
		expect_segment(module, SegmentKind::thread_local_data, 0x5000, 0x50);
		expect_segment(module, SegmentKind::import_data, 0x6000, 0x60);
		expect_segment(module, SegmentKind::guard_ids, 0x7000, 0x70);
		expect_segment(module, SegmentKind::text_write, 0x8000, 0x80);
	}

	// Execute wins over write. The second .text has neither; had it counted as code, its 0x2000
	// would have replaced the first one's 0x1000.
	TEST(ModuleDescriptor, ExecutableAndWritableTextIsCodeOnlyAndPlainTextIsSkipped)
	{
		const SyntheticImage image{ {
			{ ".text", execute | write, 0x1000, 0x10 },
			{ ".text", read, 0x2000, 0x20 },
		} };
		expect_segment(image.module(), SegmentKind::text_exec, 0x1000, 0x10);
		expect_empty(image.module(), SegmentKind::text_write);
	}

	TEST(ModuleDescriptor, LaterSectionOfTheSameKindReplacesTheEarlier)
	{
		const SyntheticImage image{ {
			{ ".data", read, 0x1000, 0x10 },
			{ ".data", read, 0x2000, 0x20 },
		} };
		expect_segment(image.module(), SegmentKind::data, 0x2000, 0x20);
	}

	// Eight equal rows use up the limit. The ninth has another name, so its segment stays empty
	// only if the row was not read.
	TEST(ModuleDescriptor, NeverExaminesANinthSection)
	{
		std::vector<Section> sections(8, Section{ ".rdata", read, 0x1000, 0x10 });
		sections.push_back({ ".data", read, 0x9000, 0x90 });
		const SyntheticImage image{ sections };
		expect_segment(image.module(), SegmentKind::read_only_data, 0x1000, 0x10);
		expect_empty(image.module(), SegmentKind::data);
	}

	TEST(ModuleDescriptor, ReadsNoSectionHeaderOutsideTheDeclaredHeaders)
	{
		// Two sections declared, but the headers end after the first one's entry; the
		// second entry holds a ".data" that must not be seen.
		const auto           headers_end = SyntheticImage::section_table_offset() + 40;
		// A section header takes 40 bytes, so the table at 392 and its first entry end at 432,
		// exactly where the second entry begins.
		const SyntheticImage image{ { { ".rdata", read, 0x1000, 0x10 }, { ".data", read, 0x2000, 0x20 } }, 2, headers_end };
		expect_segment(image.module(), SegmentKind::read_only_data, 0x1000, 0x10);
		expect_empty(image.module(), SegmentKind::data);

		// A section count far beyond the table is cut by the same bound.
		const SyntheticImage lying{ { { ".rdata", read, 0x1000, 0x10 } }, 0xFFFF, headers_end };
		expect_segment(lying.module(), SegmentKind::read_only_data, 0x1000, 0x10);
	}

	// Windows marks handles of modules loaded as data or image resources in their low bits, so
	// these bits must not count as part of the base.
	TEST(ModuleDescriptor, HandlesDifferingInTheLowTwoBitsShareOneDescriptor)
	{
		const SyntheticImage image{ { { ".data", read, 0x1000, 0x10 } } };
		const auto           handle = reinterpret_cast<const std::byte*>(image.base());
		const auto&          first = REL::Module::for_handle(handle);
		EXPECT_EQ(&REL::Module::for_handle(handle + 1), &first);
		EXPECT_EQ(&REL::Module::for_handle(handle + 3), &first);
		EXPECT_EQ(first.base(), image.base());
	}

	// The synthetic image has neither a file nor a version resource, so both values here come from
	// the program that runs the tests.
	TEST(ModuleDescriptor, CarriesTheExecutablesPathAndProductVersion)
	{
		const SyntheticImage image{ {} };
		EXPECT_EQ(image.module().version(), (REL::Version{ 1, 2, 3, 4 }));
		EXPECT_TRUE(image.module().file_path().ends_with(L"support_tests.exe"));
	}

	TEST(GameModule, IsTheProcessExecutable)
	{
		const auto& game = REL::game_module();
		EXPECT_EQ(game.base(), reinterpret_cast<std::uint64_t>(::GetModuleHandleW(nullptr)));
		EXPECT_EQ(game.version(), (REL::Version{ 1, 2, 3, 4 }));
		const auto& code = game.segment(SegmentKind::text_exec);
		EXPECT_GT(code.address, game.base());
		EXPECT_GT(code.size, 0u);
		// The same object must come back, not an equal one.
		EXPECT_EQ(&REL::game_module(), &game);
	}

	TEST(ExecutablePath, IsTheProgramsOwnPathReadOnceForEveryThread)
	{
		const auto path = REL::executable_path();
		EXPECT_TRUE(path.ends_with(L"\\support_tests.exe"));
		// The character past the view must be 0, so that data() can go to a function that takes a
		// C string.
		EXPECT_EQ(path.data()[path.size()], L'\0');
		EXPECT_EQ(std::filesystem::path{ path }, standin::own_program());

		// Each thread writes only its own element, so no lock is needed, and the joins come before
		// the first read. Equal data pointers show that all threads got one buffer and not equal
		// copies of the path.
		std::array<std::wstring_view, 4> seen{};
		std::vector<std::thread>         threads;
		for (auto& view : seen) {
			threads.emplace_back([&view] { view = REL::executable_path(); });
		}
		for (auto& thread : threads) {
			thread.join();
		}
		for (const auto& view : seen) {
			EXPECT_EQ(view.data(), path.data());
			EXPECT_EQ(view.size(), path.size());
		}
	}

	// A copy of a DLL in a folder whose path alone is longer than 260 characters, so that its
	// path cannot come from a MAX_PATH buffer. (Wine starts no program from such a folder,
	// but it loads libraries from one.)
	struct LongPathLibrary
	{
		// Paths this long need the platform's extended form.
		std::filesystem::path root = L"\\\\?\\" + (std::filesystem::current_path() / L"long-module").native();
		// Members are initialized in the order of declaration, and each path builds on the one
		// before. The prefix, the folder names and their separators make 4 + 12 + 121 + 121 = 258
		// characters before the working directory's own are added.
		std::filesystem::path outer = root / std::wstring(120, L'g');
		std::filesystem::path folder = outer / std::wstring(120, L'h');
		std::filesystem::path library = folder / L"fatal_probe_with_a_long_path.dll";

		LongPathLibrary()
		{
			// Clears what a run that ended before its destructor may have left.
			remove();
			std::filesystem::create_directories(folder);
			std::filesystem::copy_file(L"fatal_probe.dll", library);
		}

		~LongPathLibrary() { remove(); }

		void remove() const
		{
			::DeleteFileW(library.c_str());
			// RemoveDirectoryW takes only empty folders, so the innermost goes first. Failures are
			// passed over, as the constructor also calls this when nothing is there.
			for (const auto* path : { &folder, &outer, &root }) {
				::RemoveDirectoryW(path->c_str());
			}
		}
	};

	TEST(ModuleFilePath, IsWholeBeyondAShortPathBuffer)
	{
		const LongPathLibrary copy;
		const auto            module = ::LoadLibraryW(copy.library.c_str());
		ASSERT_NE(module, nullptr) << ::GetLastError();
		// The path must be asked for before FreeLibrary, after which the handle may no longer name
		// a module.
		const auto path = support::module_file_path(module);
		::FreeLibrary(module);
		EXPECT_GT(path.size(), 260u);
		EXPECT_TRUE(path.ends_with(L"\\" + std::wstring(120, L'h') + L"\\fatal_probe_with_a_long_path.dll"));
	}

	// Windows compares file names without case, and so does the question: the stand-in
	// game's steam_api64.dll is found however the name is written.
	TEST(ModuleIsLoaded, FindsTheModuleByItsFileNameInAnyCase)
	{
		// Shows that the later finds come from the load below and not from a module that was there
		// before.
		EXPECT_FALSE(support::module_is_loaded(L"steam_api64.dll"));
		const auto module = ::LoadLibraryW(L"standin\\steam_api64.dll");
		ASSERT_NE(module, nullptr) << ::GetLastError();
		for (const auto* name : { L"steam_api64.dll", L"STEAM_API64.DLL", L"Steam_Api64.Dll" }) {
			EXPECT_TRUE(support::module_is_loaded(name)) << std::filesystem::path{ name };
		}
		// A name without its extension or short of one letter must not match: the whole file name
		// counts.
		for (const auto* name : { L"steam_api64", L"steam_api64.dl" }) {
			EXPECT_FALSE(support::module_is_loaded(name)) << std::filesystem::path{ name };
		}
		::FreeLibrary(module);
	}

	TEST(ModuleImage, HoldsWhatLiesFromItsBaseToItsSize)
	{
		const SyntheticImage image{ {} };
		const auto&          module = image.module();
		const auto           base = module.base();
		const auto           size = module.image_size();
		// This is the size the header states; only one page is really there, and the addresses
		// below are asked about but never read.
		EXPECT_EQ(size, 0x100000u);

		struct Case
		{
			std::uint64_t address;
			std::uint64_t length;
			bool          held;
		};
		// Eight bytes at size - 8 end exactly at the image's end and are held; one byte further on
		// they are not. A length of 2^64 - 1 at base + 8 wraps round to base + 7, so a check that
		// merely compared the sum with the end would accept it.
		const std::array<Case, 8> cases{ {
			{ base, 8, true },
			{ base + size - 8, 8, true },
			{ base + size - 7, 8, false },
			{ base + size, 1, false },
			{ base - 1, 8, false },
			{ base - 8, 8, false },
			{ base + 8, ~std::uint64_t{ 0 }, false },
			{ 0, 8, false },
		} };
		for (const auto& c : cases) {
			EXPECT_EQ(module.image_holds(c.address, c.length), c.held) << std::hex << c.address - base << " " << c.length;
		}
	}

	TEST(ProductVersion, ComesFromTheVersionResourceInTheImage)
	{
		EXPECT_EQ(REL::read_product_version(::GetModuleHandleW(nullptr)), (REL::Version{ 1, 2, 3, 4 }));
	}

	TEST(ProductVersion, HasNoValueWithoutAVersionResource)
	{
		const auto probe = ::LoadLibraryW(L"fatal_probe.dll");
		ASSERT_NE(probe, nullptr);
		EXPECT_FALSE(REL::read_product_version(probe));
		::FreeLibrary(probe);
	}

	MQ_CHILD_SCENARIO(null_module_base)
	{
		(void)REL::Module::for_handle(nullptr);
	}

	TEST(ModuleDescriptor, NullBaseIsFatal)
	{
		const auto result = test::run_child("null_module_base");
		EXPECT_EQ(result.exit_code, 1u);
		ASSERT_EQ(result.boxes.size(), 1u);
		// The line number between the brackets is left open, so that edits to the header do not
		// break the test.
		const auto& text = result.boxes[0].text;
		EXPECT_TRUE(text.starts_with("REL/Module.h(")) << text;
		EXPECT_TRUE(text.ends_with("): failed to initialize module info with null module base")) << text;
	}
}
