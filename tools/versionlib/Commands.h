#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace versionlib
{
	// A command's operands in order and the options given, by name ("--sort"), with their
	// values; a flag has none.
	struct Arguments
	{
		std::vector<std::string>                                     operands;
		std::map<std::string, std::vector<std::string>, std::less<>> options;

		// The value of an option that takes one.
		[[nodiscard]] std::optional<std::string_view> option(std::string_view a_name) const;
		[[nodiscard]] bool                            given(std::string_view a_name) const;
	};

	// Each writes its data on a_out and returns the exit code; they throw file_error and
	// usage_error for the caller to report.
	int info(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
	int dump(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
	int lookup(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
	int offset(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
	int verify(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
	int encode(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
}
