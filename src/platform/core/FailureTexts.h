#pragma once

#include <string>
#include <string_view>

// Every failure text the program shows, in one place.
namespace glimwick::failure_text {

// Reading the source file of an import.
inline constexpr std::string_view FileNotFound = "File not found";
inline constexpr std::string_view InvalidFilename = "Invalid filename";
inline constexpr std::string_view TooManyOpenFiles = "Too many open files";
inline constexpr std::string_view FileAccessDenied = "File access denied";
std::string ioError(int code);  // "I/O error %d"

// The text box.
inline constexpr std::string_view LineInsertion = "RichEdit line insertion error";

// Saving.
std::string cannotCreateFile(std::string_view name);  // "Cannot create file %s"
inline constexpr std::string_view FailedToSaveStream = "Failed to Save Stream";

// Printing.
inline constexpr std::string_view NoDefaultPrinter =
    "There is no default printer currently selected";
inline constexpr std::string_view PrinterNotValid = "Printer selected is not valid";
inline constexpr std::string_view PrintingInProgress = "Printing in progress";
inline constexpr std::string_view OperationNotSupported =
    "Operation not supported on selected printer";

// A failure that carries no text of its own.
inline constexpr std::string_view Unexpected = "Unexpected failure";

}  // namespace glimwick::failure_text
