#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>

#include "REL/Version.h"

namespace
{
	using REL::Version;

	TEST(Version, UnpacksThePluginsVersionWord)
	{
		EXPECT_EQ(Version::from_packed(0x05000000), (Version{ 5, 0, 0, 0 }));
		EXPECT_EQ(Version::from_packed(0x01020304), (Version{ 1, 2, 48, 4 }));
		EXPECT_EQ(Version::from_packed(0xFFFFFFFF), (Version{ 255, 255, 4095, 15 }));
	}

	TEST(Version, TextJoinsDecimalPartsWithTheSeparator)
	{
		EXPECT_EQ((Version{ 1, 10, 0, 0 }).to_text("-"), "1-10-0-0");
		EXPECT_EQ(Version{}.to_text("."), "0.0.0.0");
		EXPECT_EQ((Version{ 65535, 1, 2, 3 }).to_text(", "), "65535, 1, 2, 3");
	}

	TEST(Version, FormatsAsDottedTextWithStringSpecs)
	{
		EXPECT_EQ(fmt::format("{}", Version{ 5, 0, 0, 0 }), "5.0.0.0");
		EXPECT_EQ(fmt::format("{} v{}", "Moravelquintarde", Version{ 5, 0, 0, 0 }), "Moravelquintarde v5.0.0.0");
		EXPECT_EQ(fmt::format("[{:>9}]", Version{ 1, 2, 3, 4 }), "[  1.2.3.4]");
		EXPECT_EQ(fmt::format("[{:*<9}]", Version{ 1, 2, 3, 4 }), "[1.2.3.4**]");
		EXPECT_EQ(fmt::format("[{:.3}]", Version{ 1, 2, 3, 4 }), "[1.2]");
	}

	TEST(Version, EqualityComparesEveryPart)
	{
		EXPECT_EQ((Version{ 1, 2, 3, 4 }), (Version{ 1, 2, 3, 4 }));
		EXPECT_NE((Version{ 1, 2, 3, 4 }), (Version{ 1, 2, 3, 5 }));
		EXPECT_NE((Version{ 1, 2, 3, 4 }), (Version{ 2, 2, 3, 4 }));
	}

	struct ProductTextCase
	{
		std::wstring text;
		Version      expected;
	};

	void PrintTo(const ProductTextCase& a_case, std::ostream* a_out)
	{
		*a_out << '"' << std::string(a_case.text.begin(), a_case.text.end()) << '"';
	}

	class ProductVersionText : public ::testing::TestWithParam<ProductTextCase>
	{};

	TEST_P(ProductVersionText, ParsesLikeTheVersionResourceReader)
	{
		EXPECT_EQ(REL::parse_product_version(GetParam().text), GetParam().expected);
	}

	INSTANTIATE_TEST_SUITE_P(Cases, ProductVersionText,
		::testing::Values(
			ProductTextCase{ L"1.8.86.0", { 1, 8, 86, 0 } },
			ProductTextCase{ L"1.8", { 1, 8, 0, 0 } },
			ProductTextCase{ L"1.2.3.4.5", { 1, 2, 3, 4 } },
			ProductTextCase{ L"", { 0, 0, 0, 0 } },
			ProductTextCase{ L"1.70000.0.0", { 1, 4464, 0, 0 } },
			ProductTextCase{ L" 7.+8.9x.10 beta", { 7, 8, 9, 10 } },
			ProductTextCase{ L"-1.0.0.0", { 65535, 0, 0, 0 } },
			ProductTextCase{ L"1.2.", { 1, 2, 0, 0 } },
			ProductTextCase{ L"2147483647.-2147483648", { 65535, 0, 0, 0 } }));

	TEST(ProductVersionText, RejectsTokensWithoutDigits)
	{
		for (const auto* text : { L"1.beta.0.0", L"1..2", L".1", L"-", L" " }) {
			try {
				(void)REL::parse_product_version(text);
				ADD_FAILURE() << "accepted a token without digits";
			} catch (const std::invalid_argument& e) {
				EXPECT_STREQ(e.what(), "invalid stoi argument");
			}
		}
	}

	TEST(ProductVersionText, RejectsValuesBeyondThirtyTwoBits)
	{
		for (const auto* text : { L"2147483648", L"1.-2147483649", L"99999999999999999999" }) {
			try {
				(void)REL::parse_product_version(text);
				ADD_FAILURE() << "accepted an out-of-range token";
			} catch (const std::out_of_range& e) {
				EXPECT_STREQ(e.what(), "stoi argument out of range");
			}
		}
	}
}
