#pragma once

#include <vector>

#include <QWidget>

class QVBoxLayout;

namespace tesmar {

// A column of rows with a hairline between each two and none after the last: the nearby
// networks, the busiest processes.
class DividedList : public QWidget {
    Q_OBJECT

public:
    explicit DividedList(QWidget *parent = nullptr);

    // Takes the rows and shows them in place of the previous ones, which are deleted.
    void setRows(const std::vector<QWidget *> &rows);
    int rowCount() const { return rows_; }
    int dividerCount() const { return rows_ > 0 ? rows_ - 1 : 0; }

private:
    QVBoxLayout *column_;
    int rows_ = 0;
};

} // namespace tesmar
