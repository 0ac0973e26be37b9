#include <gtest/gtest.h>

#include "folders.h"

TEST(ModuleDir, FolderOfTheModuleFileName) {
    EXPECT_EQ(module_dir_of(u""), std::filesystem::path());
    EXPECT_EQ(module_dir_of(u"palvoradio.dll"), std::filesystem::path());
    EXPECT_EQ(module_dir_of(u"/games/x/palvoradio.dll"), std::filesystem::path("/games/x"));
}

TEST(ModuleDir, LongNameIsCutTo1023Units) {
    // Cut inside the file name: the folder is unchanged.
    EXPECT_EQ(module_dir_of(u"/dir/" + std::u16string(1030, u'x')), std::filesystem::path("/dir"));
    // Cut right after a separator: what is left names that folder itself.
    const std::u16string folder = u"/" + std::u16string(1021, u'a');
    EXPECT_EQ(module_dir_of(folder + u"/b.dll"), std::filesystem::path(folder));
    // Cut inside a folder name: the cut folder becomes the file name.
    const std::u16string deep = u"/top/" + std::u16string(1100, u'c') + u"/p.dll";
    EXPECT_EQ(module_dir_of(deep), std::filesystem::path("/top"));
}
