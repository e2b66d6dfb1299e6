// A console reporter that also remembers each benchmark's real time per iteration, so that a
// benchmark's main can print ratios against the peers measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter
{
public:
	void ReportRuns(const std::vector<Run>& runs) override
	{
		ConsoleReporter::ReportRuns(runs);
		for (const Run& run : runs)
			fTimes[run.benchmark_name()] = run.GetAdjustedRealTime();
	}
	// 0 when the benchmark did not run.
	double Time(const std::string& name) const
	{
		auto found = fTimes.find(name);
		return found == fTimes.end() ? 0 : found->second;
	}

private:
	std::map<std::string, double> fTimes;
};
