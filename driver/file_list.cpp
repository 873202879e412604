/*
 * Splits a byte stream into names at its NUL bytes. A read failure is reported before leftover
 * bytes can count as a last name.
 */
#include "driver/file_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "toolkit/files.h"
#include "toolkit/messages.h"
#include "toolkit/shown_name.h"

std::vector<std::string> read_file_list(const char* path)
{
    const bool standard_input = std::strcmp(path, "-") == 0;
    const std::string shown = standard_input ? std::string("standard input") : pm_quoted_name(path);
    FILE* list = pm_openr(path);
    std::vector<std::string> names;
    std::string name;
    bool open_name = false;
    for (int c; (c = std::getc(list)) != EOF;) {
        if (c != '\0') {
            name += static_cast<char>(c);
            open_name = true;
            continue;
        }
        // For the bytes a, NUL, NUL the second NUL finds no open name; one name is stored, so the
        // message says entry 2.
        if (!open_name)
            pm_error("the list of files in %s holds an empty name (entry %zu)", shown.c_str(), names.size() + 1);
        names.push_back(std::move(name));
        // A moved-from string has an unspecified value, so it is emptied before the next name
        // grows in it.
        name.clear();
        open_name = false;
    }
    const bool failed = std::ferror(list);
    // Saved first, since closing the list may change errno.
    const int error = errno;
    if (!standard_input)
        pm_close(list);  // standard input stays open: no later file may take descriptor 0
    if (failed)
        pm_error("cannot read %s: %s", shown.c_str(), std::strerror(error));
    if (open_name)
        names.push_back(std::move(name));
    if (names.empty())
        pm_error("the list of files in %s names no file", shown.c_str());
    return names;
}
