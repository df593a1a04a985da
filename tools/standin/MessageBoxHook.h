#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace standin
{
	// Framing of one intercepted message box on standard output.
	inline constexpr char             box_begin = '\x01';
	inline constexpr char             box_separator = '\x02';
	inline constexpr char             box_end = '\x03';
	inline constexpr std::string_view null_caption = "<null>";

	// Redirects a module's imported MessageBoxW to a stand-in that writes the text and the
	// caption to standard output (framed as above) and returns at once, so the fatal path's
	// box can be observed from the outside. a_module: a module handle; null for the program.
	// Returns false when the module imports no MessageBoxW.
	bool intercept_message_box(void* a_module);

	struct MessageBoxCall
	{
		std::string text;     // UTF-8
		std::string caption;  // UTF-8; "<null>" when the caption was a null pointer
	};

	// Takes every framed message-box report out of a program's output, in order.
	[[nodiscard]] std::vector<MessageBoxCall> take_message_boxes(std::string& a_output);
}
