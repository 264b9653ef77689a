#pragma once
// Where the reports find the loaded model: the program hands its log (which knows the model's
// services and its own name); a test hands a model of its own.
struct TReportModel;

class TReportModelSource {
public:
    virtual TReportModel ReportModel() = 0;

protected:
    ~TReportModelSource() = default;
};
