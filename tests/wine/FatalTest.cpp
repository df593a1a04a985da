/*
 * Runs the fatal path in child processes, because support::fail_and_terminate ends the process
 * that calls it, and checks a few text helpers directly. A FatalPath test passes a scenario's name
 * to test::run_child, which must match the name given to MQ_CHILD_SCENARIO, then reads exit code,
 * message boxes and output from the result. Scenarios that report through the probe DLL load it,
 * hook its message box and only then call its export.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "Child.h"
#include "MessageBoxHook.h"
#include "support/Fatal.h"
#include "support/Text.h"

namespace
{
	using fatal_probe_t = void (*)(const char*, const char*, unsigned);

	// Loads the probe DLL, watches its message box and reports through it.
	void fail_in_probe(const char* a_message, const char* a_file_name, unsigned a_line)
	{
		// The hook is set on this module's handle and must be in place before entry is called,
		// since the box is shown inside that call. ASSERT_NE leaves the function it stands in,
		// which must therefore return void.
		const auto probe = ::LoadLibraryW(L"fatal_probe.dll");
		ASSERT_NE(probe, nullptr);
		ASSERT_TRUE(standin::intercept_message_box(probe));
		// The plain name is found because the probe exports it with C linkage. Going through void*
		// avoids a compiler warning about casting between unlike function types.
		const auto entry = reinterpret_cast<fatal_probe_t>(reinterpret_cast<void*>(::GetProcAddress(probe, "fatal_probe")));
		ASSERT_NE(entry, nullptr);
		entry(a_message, a_file_name, a_line);
	}

	// A copy of the probe in a folder whose path alone is longer than 260 characters.
	struct LongPathCopy
	{
		// Each path is built from the one declared before it, so the order of these members
		// matters. The three folder names with their separators take 10 + 121 + 121 = 252
		// characters, so a current directory of 9 or more brings the folder past 260, while each
		// single name stays under 255.
		std::filesystem::path root = std::filesystem::current_path() / L"long-path";
		std::filesystem::path outer = root / std::wstring(120, L'e');
		std::filesystem::path inner = outer / std::wstring(120, L'f');
		std::filesystem::path dll = inner / L"fatal_probe_with_a_long_path.dll";

		// Paths this long need the platform's extended form.
		static std::wstring extended(const std::filesystem::path& a_path) { return L"\\\\?\\" + a_path.wstring(); }

		void remove() const
		{
			::DeleteFileW(extended(dll).c_str());
			// Innermost first, since RemoveDirectoryW takes only an empty folder.
			for (const auto* folder : { &inner, &outer, &root }) {
				::RemoveDirectoryW(extended(*folder).c_str());
			}
		}
	};

	MQ_CHILD_SCENARIO(probe_in_a_long_path)
	{
		const LongPathCopy copy;
		std::filesystem::create_directories(copy.inner);
		// FALSE lets the copy replace one left by an earlier run.
		ASSERT_TRUE(::CopyFileW(L"fatal_probe.dll", LongPathCopy::extended(copy.dll).c_str(), FALSE)) << ::GetLastError();
		const auto probe = ::LoadLibraryW(LongPathCopy::extended(copy.dll).c_str());
		ASSERT_NE(probe, nullptr) << ::GetLastError();
		ASSERT_TRUE(standin::intercept_message_box(probe));
		const auto entry = reinterpret_cast<fatal_probe_t>(reinterpret_cast<void*>(::GetProcAddress(probe, "fatal_probe")));
		entry("long", "src/x.cpp", 1);
	}

	MQ_CHILD_SCENARIO(probe_unhandled_type)
	{
		fail_in_probe("unhandled type", R"(D:\build\plugin\src\REL\ID)", 155);
	}

	MQ_CHILD_SCENARIO(probe_braces_and_lines)
	{
		fail_in_probe("keep {} and {:08X}\nsecond line", "src/SFSE/API.cpp", 7);
	}

	MQ_CHILD_SCENARIO(formatting_form)
	{
		// 5u in eight hexadecimal digits gives 00000005.
		support::fail_and_terminate("value {:08X} of {}", 5u, "five");
	}

	MQ_CHILD_SCENARIO(not_fatal)
	{
		std::fputs("still alive\n", stdout);
	}

	TEST(FatalPath, EndsTheProcessWithExitCodeOneAfterShowingTheBox)
	{
		const auto result = test::run_child("probe_unhandled_type");
		EXPECT_EQ(result.exit_code, 1u);
		ASSERT_EQ(result.boxes.size(), 1u);
		// The path is cut after its src folder and its backslash becomes a slash.
		EXPECT_EQ(result.boxes[0].text, "REL/ID(155): unhandled type");
	}

	TEST(FatalPath, CaptionIsThePluginsOwnFileNameNotTheGames)
	{
		const auto result = test::run_child("probe_unhandled_type");
		ASSERT_EQ(result.boxes.size(), 1u);
		// The test's executable loads the probe, so a caption taken from the process's main module
		// would show another name.
		EXPECT_EQ(result.boxes[0].caption, "fatal_probe.dll");
	}

	TEST(FatalPath, CaptionIsTheWholeFileNameEvenBeyondAShortPathBuffer)
	{
		const auto result = test::run_child("probe_in_a_long_path");
		// Removed here because a process cannot delete a DLL it still has loaded, and before the
		// assertions because a failed ASSERT would leave the test and the copy behind.
		LongPathCopy{}.remove();
		EXPECT_EQ(result.exit_code, 1u) << result.output;
		ASSERT_EQ(result.boxes.size(), 1u) << result.output;
		EXPECT_EQ(result.boxes[0].caption, "fatal_probe_with_a_long_path.dll");
	}

	TEST(FatalPath, WritesTheCriticalRecordToStandardOutputBeforeLogSetup)
	{
		const auto result = test::run_child("probe_unhandled_type");
		EXPECT_NE(result.output.find("critical"), std::string::npos) << result.output;
		EXPECT_NE(result.output.find("unhandled type"), std::string::npos) << result.output;
	}

	TEST(FatalPath, KeepsBracesAndLineBreaksLiterally)
	{
		const auto result = test::run_child("probe_braces_and_lines");
		EXPECT_EQ(result.exit_code, 1u);
		ASSERT_EQ(result.boxes.size(), 1u);
		EXPECT_EQ(result.boxes[0].text, "SFSE/API.cpp(7): keep {} and {:08X}\nsecond line");
		EXPECT_NE(result.output.find("keep {} and {:08X}\nsecond line"), std::string::npos) << result.output;
	}

	TEST(FatalPath, FormattingFormFormatsBeforeReporting)
	{
		const auto result = test::run_child("formatting_form");
		EXPECT_EQ(result.exit_code, 1u);
		ASSERT_EQ(result.boxes.size(), 1u);
		// Only the end is compared, so the test does not depend on the line number in front of it.
		EXPECT_TRUE(result.boxes[0].text.ends_with("): value 00000005 of five")) << result.boxes[0].text;
		// This test's own file lies under no "src" or "include" folder, so its path is shown whole.
		EXPECT_NE(result.boxes[0].text.find("tests/wine/FatalTest.cpp("), std::string::npos) << result.boxes[0].text;
	}

	TEST(FatalPath, ChildThatDoesNotFailExitsNormally)
	{
		const auto result = test::run_child("not_fatal");
		EXPECT_EQ(result.exit_code, 0u);
		EXPECT_TRUE(result.boxes.empty());
		EXPECT_EQ(result.output, "still alive\n");
	}

	TEST(FailureText, IsTrimmedPathLineAndMessage)
	{
		const support::SourceLocation where{ 155, 3, R"(D:\build\plugin\src\REL\ID)", "f" };
		EXPECT_EQ(support::format_failure_text("unhandled type", where), L"REL/ID(155): unhandled type");
		EXPECT_EQ(support::format_failure_text("a {} b", where), L"REL/ID(155): a {} b");
	}

	TEST(TextConversion, RoundTripsBetweenUtf8AndUtf16)
	{
		// Covers UTF-8 sequences of two, three and four bytes; the last becomes a surrogate pair
		// in UTF-16.
		const std::string utf8 = "Spr\xC3\xBCnge \xE2\x86\x92 \xF0\x9F\x8F\x83";
		const auto        utf16 = support::decode_utf8(utf8);
		ASSERT_TRUE(utf16);
		EXPECT_EQ(*utf16, L"Spr\u00FCnge \u2192 \U0001F3C3");
		EXPECT_EQ(support::encode_utf8(*utf16), utf8);
	}

	TEST(TextConversion, HasNoValueForEmptyOrOversizedText)
	{
		EXPECT_FALSE(support::decode_utf8(""));
		EXPECT_FALSE(support::encode_utf8(L""));
		// Longer than the platform's signed 32-bit counts: refused before anything is read.
		const char    byte = 'a';
		const wchar_t wide = L'a';
		// The view claims 2147483648 characters, one more than a signed 32-bit count holds, over a
		// single real one.
		EXPECT_FALSE(support::decode_utf8(std::string_view{ &byte, 0x80000000u }));
		EXPECT_FALSE(support::encode_utf8(std::wstring_view{ &wide, 0x80000000u }));
	}
}
