#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace versionlib
{
	// A command's operands in order and its options by name ("--sort").
	struct Arguments
	{
		std::vector<std::string>                        operands;
		std::map<std::string, std::string, std::less<>> options;

		[[nodiscard]] std::optional<std::string_view> option(std::string_view a_name) const;
	};

	// Each writes its data on a_out and returns the exit code; they throw file_error and
	// usage_error for the caller to report.
	int info(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
	int dump(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
	int lookup(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
	int offset(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
	int verify(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
	int encode(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
	int diff(const Arguments& a_args, std::ostream& a_out, std::ostream& a_err);
}
