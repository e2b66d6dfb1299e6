// Where the storage benchmarks find their corpus: the folder in the environment variable
// CORPUS (default /tmp/corpus), laid out as make-corpus writes it: big/flat (a folder of
// 100 000 entries) and tree (about 200 000 small files in 5 400 folders).
#pragma once

#include <dirent.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace bench_corpus {

inline std::string
root()
{
	const char* corpus = getenv("CORPUS");
	return corpus != nullptr && *corpus != '\0' ? corpus : "/tmp/corpus";
}

// The entries of one folder (without "." and ".."); -1 when it cannot be read.
inline long
count_entries(const std::string& folder)
{
	DIR* dir = opendir(folder.c_str());
	if (dir == nullptr)
		return -1;
	long count = 0;
	while (struct dirent* entry = readdir(dir)) {
		const char* n = entry->d_name;
		if (!(n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))))
			count++;
	}
	closedir(dir);
	return count;
}

// Every folder of a tree, the root first and parents before their children; `files` counts
// the rest.
inline std::vector<std::string>
folders_of(const std::string& top, long* files)
{
	std::vector<std::string> folders{top};
	*files = 0;
	for (size_t i = 0; i < folders.size(); i++) {
		DIR* dir = opendir(folders[i].c_str());
		if (dir == nullptr)
			continue;
		while (struct dirent* entry = readdir(dir)) {
			const char* n = entry->d_name;
			if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')))
				continue;
			if (entry->d_type == DT_DIR)
				folders.push_back(folders[i] + "/" + n);
			else
				(*files)++;
		}
		closedir(dir);
	}
	return folders;
}

} // namespace bench_corpus
