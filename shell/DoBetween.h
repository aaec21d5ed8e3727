// The go-between that turns the worker's events into window updates. One
// object for the whole run, made by the entry before any window; its
// handlers run on the main thread while the worker waits, so they touch the
// windows and the shared data freely and never wait for the worker.
#pragma once

class TDoBetween {
public:
    TDoBetween() = default;
    TDoBetween(const TDoBetween&) = delete;
    TDoBetween& operator=(const TDoBetween&) = delete;

    void SetupLoaded();
    void ParasChanged();
    void SubjectDownloaded(char list, int subjectId);
    void ImageDownloaded(char list, int subjectId, int no);
    void CatalogChanged();
    void RotationReady();
    void DownloadsChanged();
};
