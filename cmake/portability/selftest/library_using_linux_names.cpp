// A library that uses Linux-only names in its own headers (Boost.Asio's epoll reactor, its
// MSG_NOSIGNAL sends) is not our shared code: both passes accept a file that includes it.
#include <boost/asio.hpp>
#include <string_view>

boost::asio::awaitable<void> greet(boost::asio::ip::tcp::socket& socket) {
    constexpr std::string_view kGreeting = "hello\n";
    co_await boost::asio::async_write(socket, boost::asio::buffer(kGreeting),
                                      boost::asio::use_awaitable);
}
