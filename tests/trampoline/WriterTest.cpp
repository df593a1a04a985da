#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Child.h"
#include "ImportHook.h"
#include "LogCapture.h"
#include "Memory.h"
#include "SFSE/Trampoline.h"

namespace
{
	using SFSE::log::level;
	using bytes_t = std::vector<std::uint8_t>;

	constexpr std::uint8_t call = 0xE8;
	constexpr std::uint8_t indirect_call = 0x15;
	constexpr std::uint8_t fill = 0xCC;

	std::uint64_t address(const void* a_pointer)
	{
		return reinterpret_cast<std::uint64_t>(a_pointer);
	}

	bytes_t read(std::uint64_t a_address, std::size_t a_count)
	{
		const auto begin = reinterpret_cast<const std::uint8_t*>(a_address);
		return { begin, begin + a_count };
	}

	bytes_t little_endian(std::uint64_t a_value, std::size_t a_count)
	{
		bytes_t bytes(a_count);
		std::memcpy(bytes.data(), &a_value, a_count);
		return bytes;
	}

	bytes_t concat(bytes_t a_first, const bytes_t& a_second)
	{
		a_first.insert(a_first.end(), a_second.begin(), a_second.end());
		return a_first;
	}

	// The instruction each writer puts at the site, and what it puts into the arena.
	struct Writer
	{
		const char* name;
		std::size_t length;
		void (*write)(SFSE::Trampoline&, std::uint64_t, std::uint64_t);
		bytes_t (*site_bytes)(std::int32_t);
		bytes_t (*stub_bytes)(std::uint64_t);
	};

	const Writer branch5{
		"write_5branch",
		5,
		[](SFSE::Trampoline& a_trampoline, std::uint64_t a_src, std::uint64_t a_dst) { a_trampoline.write_5branch(a_src, a_dst, call); },
		[](std::int32_t a_displacement) { return concat({ call }, little_endian(static_cast<std::uint32_t>(a_displacement), 4)); },
		[](std::uint64_t a_dst) { return concat({ 0xFF, 0x25, 0, 0, 0, 0 }, little_endian(a_dst, 8)); },
	};

	const Writer branch6{
		"write_6branch",
		6,
		[](SFSE::Trampoline& a_trampoline, std::uint64_t a_src, std::uint64_t a_dst) { a_trampoline.write_6branch(a_src, a_dst, indirect_call); },
		[](std::int32_t a_displacement) { return concat({ 0xFF, indirect_call }, little_endian(static_cast<std::uint32_t>(a_displacement), 4)); },
		[](std::uint64_t a_dst) { return little_endian(a_dst, 8); },
	};

	const Writer& writer_of_length(std::size_t a_length)
	{
		return a_length == branch6.length ? branch6 : branch5;
	}

	TEST(WorkedExample, SiteAndStubBytes)
	{
		test::FarSection section{ test::unique_section_name() };
		const auto       placed = section.place(-2011573314, 5, 0x7FF692350000);
		ASSERT_EQ(placed.site, 0x7FF70A1B2C3Du);

		SFSE::Trampoline trampoline{ "example" };
		trampoline.adopt_arena(placed.arena, 16, {});
		trampoline.write_5branch(placed.site, 0x7FFC12345670, call);
		EXPECT_EQ(read(placed.site, 5), (bytes_t{ 0xE8, 0xBE, 0xD3, 0x19, 0x88 }));
		EXPECT_EQ(read(address(placed.arena), 16),
			(bytes_t{ 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00, 0x70, 0x56, 0x34, 0x12, 0xFC, 0x7F, 0x00, 0x00, fill, fill }));
	}

	TEST(Displacement, ExtremesOfTheSignedRangeAreWrittenByBothWriters)
	{
		constexpr std::uint64_t dst = 0x123456789ABCDEF0;
		for (const auto* writer : { &branch5, &branch6 }) {
			for (const std::int64_t displacement : { std::int64_t{ 0x7FFFFFFF }, std::int64_t{ -0x80000000LL } }) {
				SCOPED_TRACE(std::string{ writer->name } + " " + std::to_string(displacement));
				test::FarSection section{ test::unique_section_name() };
				const auto       placed = section.place(displacement, writer->length);
				SFSE::Trampoline trampoline{ "edge" };
				trampoline.adopt_arena(placed.arena, 16, {});
				writer->write(trampoline, placed.site, dst);

				EXPECT_EQ(read(placed.site, writer->length), writer->site_bytes(static_cast<std::int32_t>(displacement)));
				const auto stub = writer->stub_bytes(dst);
				EXPECT_EQ(read(address(placed.arena), stub.size()), stub);
			}
		}
	}

	// For the fatal cases: the child works on a section that the parent keeps looking at.
	constexpr const char*  section_variable = "MQ_TRAMPOLINE_SECTION";
	constexpr const char*  displacement_variable = "MQ_TRAMPOLINE_DISPLACEMENT";
	constexpr const char*  length_variable = "MQ_TRAMPOLINE_LENGTH";
	constexpr std::uint8_t untouched = 0x5A;

	std::wstring widen(const std::string& a_text)
	{
		return { a_text.begin(), a_text.end() };
	}

	std::wstring section_from_environment()
	{
		return widen(std::getenv(section_variable));
	}

	MQ_CHILD_SCENARIO(write_out_of_range)
	{
		const auto       displacement = std::stoll(std::getenv(displacement_variable));
		const auto&      writer = writer_of_length(std::stoul(std::getenv(length_variable)));
		test::FarSection section{ section_from_environment() };
		const auto       placed = section.place(displacement, writer.length);
		SFSE::Trampoline trampoline{ "far" };
		trampoline.adopt_arena(placed.arena, 16, {});
		writer.write(trampoline, placed.site, 0x7FFC12345670);
	}

	struct SectionChild
	{
		std::wstring     name = test::unique_section_name();
		test::FarSection section{ name };

		SectionChild()
		{
			std::memset(section.contents(), untouched, test::FarSection::total);
		}

		test::ChildResult run(const char* a_scenario, std::vector<std::wstring> a_environment = {})
		{
			a_environment.push_back(widen(section_variable) + L"=" + name);
			return test::run_child(a_scenario, { {}, a_environment });
		}

		[[nodiscard]] bytes_t at(std::size_t a_offset, std::size_t a_count) const
		{
			return read(address(section.contents()) + a_offset, a_count);
		}
	};

	std::string fatal_message(const test::ChildResult& a_result)
	{
		if (a_result.exit_code != 1 || a_result.boxes.size() != 1) {
			return "no fatal report: exit code " + std::to_string(a_result.exit_code) + "\n" + a_result.output;
		}
		const auto& text = a_result.boxes[0].text;
		const auto  colon = text.find("): ");
		return colon == std::string::npos ? text : text.substr(colon + 3);
	}

	TEST(Displacement, OnePastEitherEndIsFatalWithNothingWrittenAtTheSiteOrIntoTheStub)
	{
		for (const auto* writer : { &branch5, &branch6 }) {
			for (const std::int64_t displacement : { std::int64_t{ 0x80000000 }, std::int64_t{ -0x80000001LL } }) {
				SCOPED_TRACE(std::string{ writer->name } + " " + std::to_string(displacement));
				SectionChild child;
				const auto   result = child.run("write_out_of_range",
					  { widen(displacement_variable) + L"=" + std::to_wstring(displacement),
						  widen(length_variable) + L"=" + std::to_wstring(writer->length) });
				EXPECT_EQ(fatal_message(result), "displacement is out of range");
				EXPECT_EQ(child.at(test::FarSection::site_offset(displacement, writer->length), writer->length), bytes_t(writer->length, untouched));
				// The child filled the arena when it took it over; no stub went into it.
				EXPECT_EQ(child.at(test::FarSection::arena_offset, 16), bytes_t(16, fill));
			}
		}
	}

	constexpr std::int64_t near_displacement = 0x40000000;

	MQ_CHILD_SCENARIO(second_destination_in_a_full_arena)
	{
		test::FarSection section{ section_from_environment() };
		const auto       placed = section.place(near_displacement, 5);
		SFSE::Trampoline trampoline{ "full" };
		trampoline.adopt_arena(placed.arena, 16, {});
		trampoline.write_5call(placed.site, 0x7FFC12345670);
		trampoline.write_5call(placed.site + 16, 0x7FFC12345680);
	}

	TEST(Allocation, SecondDestinationInASixteenByteArenaIsFatalBeforeItsSiteIsWritten)
	{
		SectionChild child;
		const auto   result = child.run("second_destination_in_a_full_arena");
		EXPECT_EQ(fatal_message(result), "Failed to handle allocation request");
		const auto site = test::FarSection::site_offset(near_displacement, 5);
		EXPECT_EQ(child.at(site, 5), branch5.site_bytes(static_cast<std::int32_t>(near_displacement)));
		EXPECT_EQ(child.at(site + 16, 5), bytes_t(5, untouched));
	}

	// An arena and sites in one block, all within reach of each other.
	class NearSites : public ::testing::Test
	{
	protected:
		static constexpr std::size_t block_size = 0x10000;
		static constexpr std::size_t arena_size = 0x100;
		static constexpr std::size_t first_site = 0x1000;
		static constexpr std::size_t site_spacing = 0x40;

		void SetUp() override
		{
			ASSERT_TRUE(block.valid());
			std::memset(block.get(), 0xC3, block_size);
			trampoline.adopt_arena(block.get(), arena_size, {});
		}

		[[nodiscard]] std::uint64_t arena() const { return address(block.get()); }
		[[nodiscard]] std::uint64_t site(std::size_t a_index) const { return arena() + first_site + site_spacing * a_index; }

		static void put(std::uint64_t a_site, const bytes_t& a_bytes) { std::memcpy(reinterpret_cast<void*>(a_site), a_bytes.data(), a_bytes.size()); }

		// Where the instruction of that length at a_site leads: its last four bytes are
		// the displacement.
		[[nodiscard]] static std::uint64_t target_of(std::uint64_t a_site, std::size_t a_length = 5)
		{
			std::int32_t displacement = 0;
			std::memcpy(&displacement, reinterpret_cast<const void*>(a_site + a_length - sizeof(displacement)), sizeof(displacement));
			return a_site + a_length + static_cast<std::uint64_t>(static_cast<std::int64_t>(displacement));
		}

		support::UniqueVirtualMemory block = test::commit_anywhere(block_size);
		SFSE::Trampoline             trampoline{ "near" };
	};

	TEST_F(NearSites, Write5CallReturnsWhatTheSiteCalledBeforeWhateverItsFirstByte)
	{
		struct Case
		{
			bytes_t      before;
			std::int64_t previous;  // relative to the end of the site
		};
		const std::array<Case, 4> cases{ {
			{ { 0xE8, 0x00, 0x10, 0x00, 0x00 }, 0x1000 },
			{ { 0xE8, 0xE0, 0xFF, 0xFF, 0xFF }, -0x20 },
			{ { 0xE9, 0xFF, 0xFF, 0xFF, 0x7F }, 0x7FFFFFFF },
			{ { 0x90, 0x00, 0x00, 0x00, 0x80 }, -0x80000000LL },
		} };
		constexpr std::uint64_t   dst = 0x7FFC12345670;
		for (std::size_t i = 0; i < cases.size(); ++i) {
			put(site(i), cases[i].before);
			EXPECT_EQ(trampoline.write_5call(site(i), dst), site(i) + 5 + static_cast<std::uint64_t>(cases[i].previous)) << i;
			EXPECT_EQ(read(site(i), 1), bytes_t{ call }) << i;
			EXPECT_EQ(target_of(site(i)), arena()) << i;
		}
		// Written again, the site reports the stub it was given the first time.
		EXPECT_EQ(trampoline.write_5call(site(0), dst + 1), arena());
		EXPECT_EQ(target_of(site(0)), arena() + 14);
	}

	TEST_F(NearSites, WritesToOneDestinationShareOneStub)
	{
		for (const auto* writer : { &branch5, &branch6 }) {
			SCOPED_TRACE(writer->name);
			SFSE::Trampoline shared{ "shared" };
			shared.adopt_arena(reinterpret_cast<void*>(arena()), arena_size, {});
			test::LogCapture capture{ level::debug };
			writer->write(shared, site(0), 0x7FFC12345670);
			const auto used = shared.arena_used();
			writer->write(shared, site(1), 0x7FFC12345670);
			EXPECT_EQ(shared.arena_used(), used);
			EXPECT_EQ(capture.records().size(), 1u);
			EXPECT_EQ(target_of(site(0), writer->length), arena());
			EXPECT_EQ(target_of(site(1), writer->length), arena());
		}
	}

	std::atomic<int> reached{ 0 };

	void destination()
	{
		reached.fetch_add(1);
	}

	// Around a site: room for the callee's home space, then the site, then a return.
	using code_t = void (*)();
	code_t frame_around(std::uint64_t a_site, std::size_t a_length)
	{
		const bytes_t prologue{ 0x48, 0x83, 0xEC, 0x28 };        // sub rsp, 40
		const bytes_t epilogue{ 0x48, 0x83, 0xC4, 0x28, 0xC3 };  // add rsp, 40; ret
		std::memcpy(reinterpret_cast<void*>(a_site - prologue.size()), prologue.data(), prologue.size());
		std::memcpy(reinterpret_cast<void*>(a_site + a_length), epilogue.data(), epilogue.size());
		return reinterpret_cast<code_t>(a_site - prologue.size());
	}

	TEST_F(NearSites, WrittenCallsReachTheDestinationAndReturn)
	{
		for (const auto* writer : { &branch5, &branch6 }) {
			SCOPED_TRACE(writer->name);
			const auto code = frame_around(site(2), writer->length);
			writer->write(trampoline, site(2), address(reinterpret_cast<const void*>(&destination)));
			reached = 0;
			code();
			code();
			EXPECT_EQ(reached.load(), 2);
		}
	}

	constexpr std::size_t page = 0x1000;

	DWORD protection_of(std::uint64_t a_address)
	{
		MEMORY_BASIC_INFORMATION region{};
		::VirtualQuery(reinterpret_cast<const void*>(a_address), &region, sizeof(region));
		return region.Protect;
	}

	// What the platform answers when asked to make this memory writable.
	DWORD protect_error(std::uint64_t a_address)
	{
		DWORD previous = 0;
		return ::VirtualProtect(reinterpret_cast<void*>(a_address), 1, PAGE_EXECUTE_READWRITE, &previous) ? ERROR_SUCCESS : ::GetLastError();
	}

	std::vector<std::string> error_texts(const test::LogCapture& a_capture)
	{
		std::vector<std::string> texts;
		for (const auto& record : a_capture.records()) {
			if (record.level != level::debug) {
				texts.push_back(record.text);
			}
		}
		return texts;
	}

	std::string unwritable(std::uint64_t a_site, DWORD a_error)
	{
		return fmt::format("Failed to make the code at 0x{:X} writable, VirtualProtect error 0x{:08X}; it stays unchanged", a_site, a_error);
	}

	TEST(Protection, SiteThatCannotBeMadeWritableStaysAsItWasWithAnErrorRecord)
	{
		const auto reserved = test::reserve_anywhere(0x10000);
		ASSERT_TRUE(reserved.valid());
		const auto nearby = support::UniqueVirtualMemory{ SFSE::Trampoline::do_create(0x1000, address(reserved.get())) };
		ASSERT_TRUE(nearby.valid());
		const auto site = address(reserved.get()) + 0x100;
		const auto error = protect_error(site);
		ASSERT_NE(error, static_cast<DWORD>(ERROR_SUCCESS));

		test::LogCapture capture;
		SFSE::Trampoline trampoline{ "protect" };
		trampoline.adopt_arena(nearby.get(), 32, {});
		for (const auto* writer : { &branch5, &branch6 }) {
			writer->write(trampoline, site, 0x7FFC12345670);
		}
		EXPECT_TRUE(test::is_reserved_only(reserved.get()));
		// The stubs were complete before the site was tried, and stay.
		EXPECT_EQ(read(address(nearby.get()), 22), concat(branch5.stub_bytes(0x7FFC12345670), branch6.stub_bytes(0x7FFC12345670)));
		EXPECT_EQ(error_texts(capture), (std::vector<std::string>(2, unwritable(site, error))));
	}

	// Two pages of code with protections of their own, and the arena before them.
	class PageBoundary : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(block.valid());
			std::memset(block.get(), 0xC3, 3 * page);
			trampoline.adopt_arena(block.get(), 32, {});
		}

		void protect(std::size_t a_page, DWORD a_protection)
		{
			DWORD previous = 0;
			ASSERT_TRUE(::VirtualProtect(block.get() + a_page * page, page, a_protection, &previous));
		}

		// Three bytes of the site on the first page, the rest on the second.
		[[nodiscard]] std::uint64_t site() const { return address(block.get()) + 2 * page - 3; }
		[[nodiscard]] std::uint64_t page_start(std::size_t a_page) const { return address(block.get()) + a_page * page; }

		support::UniqueVirtualMemory block = test::commit_anywhere(0x10000);
		SFSE::Trampoline             trampoline{ "boundary" };
	};

	TEST_F(PageBoundary, EachPageGetsItsOwnProtectionBack)
	{
		protect(1, PAGE_EXECUTE_READ);
		protect(2, PAGE_READONLY);
		for (const auto* writer : { &branch5, &branch6 }) {
			SCOPED_TRACE(writer->name);
			writer->write(trampoline, site(), 0x7FFC12345670);
			EXPECT_EQ(read(site(), 1), bytes_t{ writer == &branch5 ? call : std::uint8_t{ 0xFF } });
			EXPECT_EQ(protection_of(page_start(1)), static_cast<DWORD>(PAGE_EXECUTE_READ));
			EXPECT_EQ(protection_of(page_start(2)), static_cast<DWORD>(PAGE_READONLY));
		}
	}

	TEST_F(PageBoundary, SecondPageThatRefusesLeavesTheFirstAsItWas)
	{
		protect(1, PAGE_EXECUTE_READ);
		ASSERT_TRUE(::VirtualFree(block.get() + 2 * page, page, MEM_DECOMMIT));
		const auto error = protect_error(page_start(2));
		const auto before = read(site() - 8, 11);

		test::LogCapture capture;
		branch5.write(trampoline, site(), 0x7FFC12345670);
		EXPECT_EQ(read(site() - 8, 11), before);
		EXPECT_EQ(protection_of(page_start(1)), static_cast<DWORD>(PAGE_EXECUTE_READ));
		EXPECT_TRUE(test::is_reserved_only(block.get() + 2 * page));
		EXPECT_EQ(error_texts(capture), std::vector<std::string>{ unwritable(site(), error) });
	}

	struct FlushedRange
	{
		std::uint64_t address;
		std::size_t   size;
		bool          operator==(const FlushedRange&) const = default;
	};
	std::vector<FlushedRange> flushed;

	BOOL WINAPI note_flush(HANDLE a_process, LPCVOID a_address, SIZE_T a_size)
	{
		if (a_process == ::GetCurrentProcess()) {
			flushed.push_back({ address(a_address), a_size });
		}
		return TRUE;
	}

	// Watches this program's calls of FlushInstructionCache while it lives.
	class FlushWatch
	{
	public:
		FlushWatch() :
			_original(standin::replace_import(nullptr, "kernel32.dll", "FlushInstructionCache", reinterpret_cast<const void*>(&note_flush)))
		{
			flushed.clear();
		}

		~FlushWatch()
		{
			if (_original) {
				standin::replace_import(nullptr, "kernel32.dll", "FlushInstructionCache", _original);
			}
		}

		FlushWatch(const FlushWatch&) = delete;
		FlushWatch& operator=(const FlushWatch&) = delete;

		[[nodiscard]] bool watching() const noexcept { return _original != nullptr; }

	private:
		void* _original;
	};

	TEST_F(NearSites, EveryWriteEndsWithAnInstructionCacheFlushOverTheStubAndTheSite)
	{
		const FlushWatch watch;
		ASSERT_TRUE(watch.watching()) << "FlushInstructionCache is not imported";
		branch5.write(trampoline, site(0), 0x7FFC12345670);
		branch6.write(trampoline, site(1), 0x7FFC12345670);
		const std::vector<FlushedRange> expected{ { arena(), 14 }, { site(0), 5 }, { arena() + 14, 8 }, { site(1), 6 } };
		EXPECT_EQ(flushed, expected);
	}
}
