/*
 * Maps an errno value to a Japanese message for the user. Related codes share one case body, and a
 * value without a case, 0 included, gets the generic text with its number.
 */
#include "errortext.h"

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

QString errorText(int error)
{
    switch (error) {
    case ENOENT:
        return u"ファイルまたはフォルダが見つかりません"_s;
    case EACCES:
    case EPERM:
        return u"権限がありません"_s;
    case EROFS:
        return u"メディアが読み取り専用です"_s;
    case ENOSPC:
        return u"メディアに空きがありません"_s;
    case EDQUOT:
        return u"使える容量の上限に達しました"_s;
    case EFBIG:
        return u"このメディアには大きすぎるファイルです"_s;
    case EIO:
        return u"メディアの読み書きでエラーが起きました"_s;
    case EBUSY:
    case ETXTBSY:
        return u"ほかのプログラムが使用中です"_s;
    case ENAMETOOLONG:
        return u"名前が長すぎます"_s;
    case EINVAL:
    case EILSEQ:
        return u"このメディアが受け付けない名前か操作です"_s;
    case EEXIST:
    case ENOTEMPTY:
        return u"同じ名前のものがすでにあります"_s;
    case ENOTDIR:
        return u"フォルダではありません"_s;
    case EISDIR:
        return u"フォルダです"_s;
    case ELOOP:
        return u"リンクをたどりきれません"_s;
    case EXDEV:
        return u"別のメディアへは移せません"_s;
    case ENOTCONN:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
        return u"接続が切れています"_s;
    case ETIMEDOUT:
        return u"応答がなく時間切れになりました"_s;
    case ESTALE:
        return u"共有フォルダの情報が古くなりました。フォルダを開き直してください"_s;
    case EMFILE:
    case ENFILE:
        return u"開いているファイルが多すぎます"_s;
    case ENOMEM:
        return u"メモリが足りません"_s;
    // EWOULDBLOCK has the same value on Linux, so a case of its own would be a duplicate and not
    // compile.
    case EAGAIN:
        return u"一時的に使えません"_s;
    // ENOTSUP equals this value on Linux and is covered by it.
    case EOPNOTSUPP:
    case ENOSYS:
        return u"このメディアではできない操作です"_s;
    case EINTR:
    case ECANCELED:
        return u"中断されました"_s;
    default:
        // strerror() answers in the locale's encoding and may reuse its buffer, so the text is
        // converted and copied at once.
        return u"エラー %1（%2）"_s.arg(error).arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}
