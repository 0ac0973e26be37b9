/*
 * Rethrows the exception being handled to learn its text, then gives the host's log one finished
 * line.
 */
#include "boundary.h"

#include <exception>
#include <string>

#include "host.h"

void log_caught(std::string_view where, std::string_view given_up) noexcept {
    try {
        std::string what = "an unknown exception";
        try {
            // With no exception being handled, this would end the process through std::terminate.
            throw;
        } catch (const std::exception& error) {
            what = error.what();
        } catch (...) {
        }
        std::string line(where);
        line += " failed (";
        line += what;
        line += "): ";
        line += given_up;
        log(line);
    } catch (...) {
    }
}
