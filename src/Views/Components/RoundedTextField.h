#pragma once

#include <QWidget>

class QLineEdit;

namespace tesmar {

class SymbolView;

// A single-line text field in the app's look: a rounded, faintly purple box, an optional symbol in
// front, and the body font. The QLineEdit inside does the editing; the box only draws around it.
// Outlined: a subtle border that turns purple while the field has focus (form fields). Filled: no
// border until it has focus (search fields).
class RoundedTextField : public QWidget {
    Q_OBJECT

public:
    enum class Style { outlined, filled };

    explicit RoundedTextField(const QString &placeholder, const QString &symbol = {}, Style style = Style::outlined,
        QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return edit_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyColors();

    Style style_;
    QLineEdit *edit_;
};

} // namespace tesmar
